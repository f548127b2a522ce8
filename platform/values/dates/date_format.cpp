/*
 * Wraps one ICU DateFormat per DateFormatter, built from styles or a pattern with a proleptic
 * Gregorian calendar in the given zone and strict parsing, and keeps the process-wide display
 * locale behind a mutex. Each formatter call locks that formatter's own mutex around its ICU
 * object. Times cross to ICU as milliseconds since 1970: absolute seconds plus the 1970–2001
 * offset, times 1000.
 */
#include "platform/values/dates/date_format.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <mutex>

namespace values {

namespace {

std::mutex gLocaleLock;
std::string& LocaleSlot() {
  // A function-local static, so the default exists before any static initialiser reads it.
  static std::string locale = "en_US";
  return locale;
}

icu::DateFormat::EStyle ToIcu(DateStyle style) {
  switch (style) {
    case DateStyle::kNone:
      return icu::DateFormat::kNone;
    case DateStyle::kShort:
      return icu::DateFormat::kShort;
    case DateStyle::kMedium:
      return icu::DateFormat::kMedium;
    case DateStyle::kLong:
      return icu::DateFormat::kLong;
    case DateStyle::kFull:
      return icu::DateFormat::kFull;
  }
  // Reached only for a value outside the enumerators, such as one made by a cast; it falls back to
  // leaving that part out.
  return icu::DateFormat::kNone;
}

icu::UnicodeString ToIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string ToUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Proleptic Gregorian calendar in the zone, so that formats agree with date_time.h.
bool UseGregorian(icu::DateFormat& format, const TimeZone& zone, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // The locale comes from the caller and the zone from the TimeZone, so zone and locale are set
  // independently.
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.icu(), locale, status);
  if (U_FAILURE(status)) return false;
  // The earliest possible change date makes ICU apply Gregorian rules to every date, as
  // date_time.cpp's calendars do.
  cal->setGregorianChange(U_DATE_MIN, status);
  // adoptCalendar takes ownership, so the pointer is released only after the last step that can
  // fail.
  format.adoptCalendar(cal.release());
  return true;
}

}  // namespace

std::string DisplayLocale() {
  std::lock_guard guard(gLocaleLock);
  return LocaleSlot();
}

void SetDisplayLocale(std::string locale) {
  std::lock_guard guard(gLocaleLock);
  LocaleSlot() = std::move(locale);
}

std::string EnvironmentLocale() {
  // Checked in POSIX precedence order; the first set, non-empty variable decides, and "C" or
  // "POSIX" there gives "en_US" rather than falling through to the next variable.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string value(v);
    // "de_DE.UTF-8@euro" -> "de_DE"
    const std::size_t cut = value.find_first_of(".@");
    if (cut != std::string::npos) value.resize(cut);
    // A value that begins with "." or "@" is empty after the cut and also maps to "en_US".
    if (value == "C" || value == "POSIX" || value.empty()) return "en_US";
    return value;
  }
  return "en_US";
}

struct DateFormatter::Impl {
  // Mutable so the const Format, Parse and Pattern can lock it.
  mutable std::mutex lock;
  std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DateFormatter::~DateFormatter() = default;
// A moved-from formatter has a null impl_, so no method may be called on it afterwards.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

std::optional<DateFormatter> DateFormatter::WithStyles(DateStyle date, DateStyle time,
                                                       const std::string& locale, const TimeZone& zone) {
  const icu::Locale loc(locale.c_str());
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(ToIcu(date), ToIcu(time), loc));
  if (!format || !UseGregorian(*format, zone, loc)) return std::nullopt;
  // Strict until SetLenient changes it, which it does under the formatter's lock.
  format->setLenient(false);
  auto impl = std::make_unique<Impl>();
  impl->format = std::move(format);
  return DateFormatter(std::move(impl));
}

std::optional<DateFormatter> DateFormatter::WithPattern(std::string_view pattern, const std::string& locale,
                                                        const TimeZone& zone) {
  const icu::Locale loc(locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  // The constructor reports a bad pattern only through status, so status is checked before the
  // object is used.
  auto format = std::make_unique<icu::SimpleDateFormat>(ToIcu(pattern), loc, status);
  if (U_FAILURE(status) || !UseGregorian(*format, zone, loc)) return std::nullopt;
  format->setLenient(false);
  auto impl = std::make_unique<Impl>();
  impl->format = std::move(format);
  return DateFormatter(std::move(impl));
}

void DateFormatter::SetLenient(bool lenient) {
  std::lock_guard guard(impl_->lock);
  impl_->format->setLenient(lenient);
}

std::string DateFormatter::Pattern() const {
  std::lock_guard guard(impl_->lock);
  icu::UnicodeString pattern;
  // Only SimpleDateFormat exposes a pattern; for any other DateFormat subclass the result is the
  // empty string.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->format.get())) simple->toPattern(pattern);
  return ToUtf8(pattern);
}

std::string DateFormatter::Format(AbsoluteTime t) const {
  icu::UnicodeString text;
  {
    std::lock_guard guard(impl_->lock);
    // For example t = 0 (2001-01-01 GMT) is passed as 978307200000 milliseconds.
    impl_->format->format((t + kAbsoluteTimeIntervalSince1970) * 1000.0, text);
  }
  // U+202F, the narrow no-break space, becomes an ASCII space; this edits the local copy, so it
  // runs outside the lock.
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)),
                      icu::UnicodeString(static_cast<UChar>(' ')));
  // U+2009, the thin space, likewise becomes an ASCII space.
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2009)),
                      icu::UnicodeString(static_cast<UChar>(' ')));
  return ToUtf8(text);
}

std::optional<AbsoluteTime> DateFormatter::Parse(std::string_view text) const {
  const icu::UnicodeString source = ToIcu(text);
  icu::ParsePosition pos(0);
  UDate ms;
  {
    std::lock_guard guard(impl_->lock);
    ms = impl_->format->parse(source, pos);
  }
  // An error index of -1 means success and index 0 means nothing was read; either failure gives
  // nullopt. Characters past the index are never examined, which is why trailing text is accepted.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() == 0) return std::nullopt;
  // For example ms = 978307200000 gives 0.
  return ms / 1000.0 - kAbsoluteTimeIntervalSince1970;
}

}  // namespace values
