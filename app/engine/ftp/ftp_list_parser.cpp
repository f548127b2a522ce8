#include "app/engine/ftp/ftp_list_parser.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/values/dates/clock.h"
#include "platform/values/text/decimal_digits.h"

namespace engine {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// A date without a year is taken in the first year that puts it less than this far in the
// past: "ls" shows a time of day instead of a year for files under about six months old,
// and 350 days leave room for servers whose clocks or time zones differ from ours.
constexpr std::int64_t kYearGuessWindow = 30240000;  // 350 days

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// A number the line's own shape keeps short (a day, an hour, a year cut to six digits),
// already known to be digits.
std::int64_t ShortDecimal(std::string_view digits) {
  return values::ParseDecimal<std::int64_t>(digits).value_or(0);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!values::IsAsciiDigit(c)) return false;
  }
  return true;
}

bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days since 1970-01-01 back to a civil year (inverse of the day count, year only).
std::int64_t YearOfUnixTime(std::int64_t seconds) {
  std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : (seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  return year_of_era + era * 400 + (month_index >= 10 ? 1 : 0);
}

// The midnight of month/day in the year a dateless listing line most likely means; false
// when no year in the next century fits (it always does unless `now` is absurd).
bool GuessDateWithoutYear(int month0, int day, std::int64_t now, std::int64_t& midnight) {
  const std::int64_t current_year = YearOfUnixTime(now);
  for (std::int64_t year = current_year - 1; year <= current_year + 99; ++year) {
    // February 29 only exists in leap years; rolling it over to March 1 of another year
    // would date the file on a day it cannot carry.
    if (month0 == 1 && day == 29 && !IsLeapYear(year)) continue;
    const std::int64_t candidate = SecondsFromCivilDate(year, month0, day);
    if (candidate > now - kYearGuessWindow) {
      midnight = candidate;
      return true;
    }
  }
  return false;
}

void Clear(FTPListEntry& entry) {
  entry = FTPListEntry{};
}

bool ParseEplf(FTPListEntry& entry, std::string_view line) {
  std::size_t pos = 1;
  const std::size_t n = line.size();
  while (true) {
    if (pos >= n) return false;
    if (line[pos] == '\t') break;
    std::size_t end = pos;
    while (end < n && line[end] != ',' && line[end] != '\t') ++end;
    if (end >= n) return false;
    // The last fact may run straight into the TAB: some servers leave its comma out
    // ("+i8388621.29609,m824255902,/\tdev"). It counts all the same; dropping it would
    // often drop the only fact that says whether the entry is a folder or a file.
    const std::string_view fact = line.substr(pos, end - pos);
    if (!fact.empty()) {
      switch (fact[0]) {
        case '/':
          entry.try_change_directory = true;
          break;
        case 'r':
          entry.try_retrieve = true;
          break;
        case 's':
          // A size past what an offset holds places no byte: the entry has no size.
          if (const auto size = values::ParseDecimal<std::int64_t>(fact.substr(1))) {
            entry.size_type = 1;
            entry.size = *size;
          }
          break;
        case 'm':
          if (const auto time = values::ParseDecimal<std::int64_t>(fact.substr(1))) {
            entry.time_type = 1;
            entry.time = *time;
          }
          break;
        case 'i':
          entry.id_type = 1;
          entry.id = fact.substr(1);
          break;
        default:
          break;
      }
    }
    if (line[end] == '\t') {
      pos = end;
      break;
    }
    pos = end + 1;
  }
  entry.name = line.substr(pos + 1);
  return !entry.name.empty();
}

struct Token {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last byte
};

bool IsLinkCount(std::string_view token) {
  // Some Mac servers print "folder" in place of the link count (and no owner); NetWare
  // prints its rights in brackets there.
  return AllDigits(token) || (token.size() == 6 && token[0] == 'f') || token.front() == '[';
}

// The time or year that ends the date: to the minute with "H:MM" or "HH:MM" (the year
// guessed), else a year (to the day). False when the token is neither.
bool ReadTimeOrYear(std::string_view token, int month0, int day, std::int64_t now, FTPListEntry& entry) {
  if ((token.size() == 4 && token[1] == ':') || (token.size() == 5 && token[2] == ':')) {
    const std::size_t colon = token.size() - 3;
    const std::string_view hour_text = token.substr(0, colon);
    const std::string_view minute_text = token.substr(colon + 1);
    if (!AllDigits(hour_text) || !AllDigits(minute_text)) return false;
    std::int64_t midnight = 0;
    if (!GuessDateWithoutYear(month0, day, now, midnight)) return false;
    entry.time = midnight + ShortDecimal(minute_text) * 60 + ShortDecimal(hour_text) * 3600;
    entry.time_type = 2;
    return true;
  }
  if (token.size() < 4 || !AllDigits(token)) return false;
  entry.time = SecondsFromCivilDate(ShortDecimal(token.substr(0, 6)), month0, day);
  entry.time_type = 3;
  return true;
}

// An "ls -l" line is read from its date: the columns before it differ from server to
// server (busybox prints neither owner nor group, some print no group, Mac servers no
// owner), but the size is always the number right before the month, the permissions
// come first and the link count second, and the name is everything after the time or
// year. So the first month name followed by a day and a time or year, with a number before
// it, is the date; a month name that does not fit (a user called "may") is passed over.
bool ParseUnix(FTPListEntry& entry, std::string_view line, std::int64_t now) {
  const char kind = line[0];
  if (kind == 'd') entry.try_change_directory = true;
  if (kind == '-') entry.try_retrieve = true;
  if (kind == 'l') entry.try_change_directory = entry.try_retrieve = true;

  const std::size_t n = line.size();
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < n;) {
    while (i < n && line[i] == ' ') ++i;
    if (i >= n) break;
    Token token{i, i};
    while (i < n && line[i] != ' ') ++i;
    token.end = i;
    tokens.push_back(token);
  }
  auto text = [&](std::size_t index) {
    return line.substr(tokens[index].start, tokens[index].end - tokens[index].start);
  };

  std::size_t month_at = 0;
  std::size_t size_at = 0;
  bool device = false;
  std::size_t name_start = n;
  for (std::size_t m = 2; m + 2 < tokens.size(); ++m) {
    const int month0 = FTPMonthIndex(text(m));
    if (month0 < 0) continue;
    const std::string_view day_text = text(m + 1);
    if (!AllDigits(day_text) || day_text.size() > 2) continue;
    const int day = static_cast<int>(ShortDecimal(day_text));
    if (day < 1 || day > 31) continue;
    // The year or time must end in a space: the name follows it.
    if (tokens[m + 2].end >= n) continue;
    // Device files give "major, minor" (or "major,minor") where others give the size.
    const std::string_view before = text(m - 1);
    const std::size_t comma = before.find(',');
    if (AllDigits(before)) {
      device = m >= 3 && text(m - 2).back() == ',';
      size_at = device ? m - 2 : m - 1;
    } else if (comma != std::string_view::npos && AllDigits(before.substr(0, comma)) &&
               AllDigits(before.substr(comma + 1))) {
      device = true;
      size_at = m - 1;
    } else {
      continue;
    }
    FTPListEntry dated;
    if (!ReadTimeOrYear(text(m + 2), month0, day, now, dated)) continue;
    entry.time = dated.time;
    entry.time_type = dated.time_type;
    month_at = m;
    name_start = tokens[m + 2].end + 1;
    break;
  }
  if (month_at == 0 || name_start >= n) return false;

  entry.permissions = text(0);
  if (!device) {
    if (const auto size = values::ParseDecimal<std::int64_t>(text(month_at - 1))) {
      entry.size_type = 1;
      entry.size = *size;
    }
  }
  // Between the link count and the size: owner and group, or the owner alone, or nothing.
  std::size_t first = 1;
  if (size_at > 1 && IsLinkCount(text(1))) first = 2;
  if (first < size_at) entry.owner = text(first);
  if (first + 1 < size_at) entry.group = text(size_at - 1);

  std::string_view name = line.substr(name_start);
  if (kind == 'l') {
    const std::size_t arrow = name.find(" -> ");
    if (arrow != std::string_view::npos && arrow + 4 <= name.size()) {
      entry.link_target = name.substr(arrow + 4);
      name = name.substr(0, arrow);
    }
  }
  if ((line[1] == ' ' || line[1] == '[') && name.size() >= 4 && name.substr(0, 3) == "   ") {
    name.remove_prefix(3);
  }
  if (name.empty()) return false;
  entry.name = name;
  return true;
}

// A cursor over the line whose scans fail when they run off its end.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  char Peek() const { return line_[pos_]; }
  std::size_t Position() const { return pos_; }
  std::string_view Rest() const { return line_.substr(pos_); }
  void Advance() { ++pos_; }

  // Text up to (not including) the first of `stops`; false when none is found.
  bool ReadUntil(std::string_view stops, std::string_view& out) {
    const std::size_t start = pos_;
    while (pos_ < line_.size() && stops.find(line_[pos_]) == std::string_view::npos) ++pos_;
    out = line_.substr(start, pos_ - start);
    return pos_ < line_.size();
  }
  // Skips bytes equal to `c`; false when that reaches the end.
  bool Skip(char c) {
    while (pos_ < line_.size() && line_[pos_] == c) ++pos_;
    return pos_ < line_.size();
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

bool ParseVms(FTPListEntry& entry, std::string_view line) {
  const std::size_t semicolon = line.find(';');
  std::string_view name = line.substr(0, semicolon);
  // VMS names never hold spaces; a line that does is some other style with a ";" in it.
  if (name.empty() || name.find(' ') != std::string_view::npos) return false;
  if (name.size() > 4 && name.substr(name.size() - 4) == ".DIR") {
    name.remove_suffix(4);
    entry.try_change_directory = true;
  } else {
    entry.try_retrieve = true;
  }
  entry.name = name;

  Scanner scan(line.substr(semicolon));
  std::string_view skipped, day_text, month_text, year_text, hour_text, minute_text;
  if (!scan.ReadUntil(" ", skipped) || !scan.Skip(' ')) return false;
  if (!scan.ReadUntil(" ", skipped) || !scan.Skip(' ')) return false;  // size in blocks
  if (!scan.ReadUntil("-", day_text) || !scan.Skip('-')) return false;
  if (!scan.ReadUntil("-", month_text) || !scan.Skip('-')) return false;
  if (!scan.ReadUntil(" ", year_text) || !scan.Skip(' ')) return false;
  if (!scan.ReadUntil(":", hour_text) || !scan.Skip(':')) return false;
  if (!scan.ReadUntil(" :", minute_text)) return false;

  const int month0 = FTPMonthIndex(month_text);
  if (month0 < 0 || !AllDigits(day_text) || !AllDigits(year_text) || !AllDigits(hour_text) ||
      !AllDigits(minute_text)) {
    return false;
  }
  entry.time_type = 2;
  entry.time = SecondsFromCivilDate(ShortDecimal(year_text.substr(0, 6)), month0,
                                    static_cast<int>(ShortDecimal(day_text.substr(0, 2)))) +
               ShortDecimal(minute_text.substr(0, 2)) * 60 + ShortDecimal(hour_text.substr(0, 2)) * 3600;
  return true;
}

bool ParseMsDos(FTPListEntry& entry, std::string_view line) {
  Scanner scan(line);
  std::string_view month_text, day_text, year_text, hour_text, minute_text;
  if (!scan.ReadUntil("-", month_text) || !scan.Skip('-')) return false;
  if (!scan.ReadUntil("-", day_text) || !scan.Skip('-')) return false;
  if (!scan.ReadUntil(" ", year_text) || !scan.Skip(' ')) return false;
  if (!scan.ReadUntil(":", hour_text) || !scan.Skip(':')) return false;
  if (!AllDigits(month_text) || !AllDigits(day_text) || !AllDigits(year_text) || !AllDigits(hour_text)) {
    return false;
  }
  const std::int64_t month = ShortDecimal(month_text);
  const std::int64_t day = ShortDecimal(day_text);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::int64_t year = ShortDecimal(year_text.substr(0, 6));
  if (year < 50) year += 2000;
  if (year < 1000) year += 1900;

  // The minute is its digits; IIS in 24-hour mode prints no AM/PM after them.
  const std::size_t minute_start = scan.Position();
  while (!scan.AtEnd() && values::IsAsciiDigit(scan.Peek())) scan.Advance();
  minute_text = line.substr(minute_start, scan.Position() - minute_start);
  if (minute_text.empty() || scan.AtEnd()) return false;
  std::int64_t hour = ShortDecimal(hour_text.substr(0, 2));
  if (scan.Peek() == 'A' || scan.Peek() == 'P') {
    // 12 AM is midnight and 12 PM noon; only a 12-hour clock counts 12 as 0.
    if (hour == 12) hour = 0;
    if (scan.Peek() == 'P') hour += 12;
    scan.Advance();
    if (!scan.AtEnd() && scan.Peek() == 'M') scan.Advance();
  }
  if (!scan.Skip(' ')) return false;

  std::string_view token;
  if (!scan.ReadUntil(" ", token)) return false;
  if (token[0] == '<') {
    entry.try_change_directory = true;
  } else {
    std::string digits;
    for (char c : token) {
      if (values::IsAsciiDigit(c)) {
        digits.push_back(c);
      } else if (c != ',') {
        return false;
      }
    }
    if (digits.empty()) return false;
    if (const auto size = values::ParseDecimal<std::int64_t>(digits)) {
      entry.size_type = 1;
      entry.size = *size;
    }
    entry.try_retrieve = true;
  }
  if (!scan.Skip(' ')) return false;
  entry.name = scan.Rest();
  entry.time_type = 2;
  entry.time = SecondsFromCivilDate(year, static_cast<int>(month - 1), static_cast<int>(day)) +
               ShortDecimal(minute_text.substr(0, 2)) * 60 + hour * 3600;
  return true;
}

}  // namespace

std::int64_t CurrentUnixTime() {
  return static_cast<std::int64_t>(std::floor(values::Now() + values::kAbsoluteTimeIntervalSince1970));
}

int FTPMonthIndex(std::string_view token) {
  if (token.size() != 3) return -1;
  for (int m = 0; m < 12; ++m) {
    const char* name = kMonths[static_cast<std::size_t>(m)];
    bool match = true;
    for (int i = 0; i < 3 && match; ++i) {
      match = token[i] == name[i] || token[i] == name[i] - 32;
    }
    if (match) return m;
  }
  return -1;
}

std::int64_t SecondsFromCivilDate(std::int64_t year, int month0, int day) {
  // Years counted from March, so that February 29 is the last day of a year and the
  // month lengths repeat in a pattern (153 days every five months).
  const int month = month0 + 1;
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;  // 0000-03-01 to 1970-01-01
  return days * kSecondsPerDay;
}

int FTPModeFromPermissions(std::string_view permissions) {
  if (permissions.size() < 10) return -1;
  int mode = 0;
  for (int who = 0; who < 3; ++who) {
    const char r = permissions[static_cast<std::size_t>(1 + who * 3)];
    const char w = permissions[static_cast<std::size_t>(2 + who * 3)];
    const char x = permissions[static_cast<std::size_t>(3 + who * 3)];
    const int shift = (2 - who) * 3;
    if (r == 'r') {
      mode |= 4 << shift;
    } else if (r != '-') {
      return -1;
    }
    if (w == 'w') {
      mode |= 2 << shift;
    } else if (w != '-') {
      return -1;
    }
    // The special bit rides on the execute column: lower case with execute, upper without.
    const char special = who == 2 ? 't' : 's';
    const int special_bit = who == 0 ? 04000 : who == 1 ? 02000 : 01000;
    if (x == 'x') {
      mode |= 1 << shift;
    } else if (x == special) {
      mode |= (1 << shift) | special_bit;
    } else if (x == special - 32) {
      mode |= special_bit;
    } else if (x != '-') {
      return -1;
    }
  }
  return mode;
}

bool ParseFTPListLine(FTPListEntry& entry, std::string_view line) {
  return ParseFTPListLine(entry, line, CurrentUnixTime());
}

bool ParseFTPListLine(FTPListEntry& entry, std::string_view line, std::int64_t now_unix) {
  Clear(entry);
  if (line.size() < 2) return false;
  bool parsed = false;
  switch (line[0]) {
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
      parsed = ParseUnix(entry, line, now_unix);
      break;
    case '+':
      parsed = ParseEplf(entry, line);
      break;
    default:
      if (line.find(';') != std::string_view::npos) {
        parsed = ParseVms(entry, line);
        if (parsed) break;
        Clear(entry);
      }
      if (values::IsAsciiDigit(line[0])) parsed = ParseMsDos(entry, line);
      break;
  }
  if (!parsed) Clear(entry);
  return parsed;
}

}  // namespace engine
