/*
 * Gives theme fonts whose sizes are offsets from one shared base size, and measures or cuts text
 * with QFontMetricsF on the converted font, so results match what Qt draws. With the default base
 * 13, the small roles get 11, label 10 and mini 9. The list font preference is a plain int, set
 * and read on the main thread.
 */
#include "platform/toolbox/theme/font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>
#include <atomic>
#include <cmath>

#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/theme/text_breaks.h"

namespace toolbox {
namespace {
std::atomic<double> g_base_size{13};
}

void SetThemeFontBaseSize(double points) {
  // Zero or a negative size falls back to 13.
  g_base_size = points > 0 ? points : 13;
}

namespace {
int g_font_size_preference = 2;  // main thread
}  // namespace

void SetFontSizePreference(int value) {
  // Any value other than 1 is stored as 2.
  g_font_size_preference = value == 1 ? 1 : 2;
}

int FontSizePreference() {
  return g_font_size_preference;
}

ThemeFont ListThemeFont() {
  return g_font_size_preference == 1 ? ThemeFont::kSystem : ThemeFont::kSmallSystem;
}

Font GetThemeFont(ThemeFont which) {
  const double base = g_base_size.load();
  switch (which) {
    case ThemeFont::kSystem:
      return {"", base, false, false};
    case ThemeFont::kEmphasizedSystem:
      return {"", base, true, false};
    case ThemeFont::kSmallSystem:
      return {"", base - 2, false, false};
    case ThemeFont::kSmallEmphasized:
      return {"", base - 2, true, false};
    case ThemeFont::kLabel:
      return {"", base - 3, false, false};
    case ThemeFont::kMini:
      return {"", base - 4, false, false};
  }
  // Reached only for a value outside the enumerators.
  return {"", base, false, false};
}

Size MeasureText(const std::string& text, const Font& font) {
  QFontMetricsF metrics(ToQFont(font));
  return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

// URLs get word joiners before measuring, so the size matches text laid out the same way; the
// width is kept at least 1.
Size MeasureWrappedText(const std::string& text, const Font& font, double width) {
  QFontMetricsF metrics(ToQFont(font));
  // A bounding rectangle tall enough for any text; the metrics shrink it to the text.
  const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6),
                                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                          ToQString(WithURLsUnbroken(text)));
  // Both sides are rounded up, so a box of this size is never smaller than the laid-out text.
  return {std::ceil(box.width()), std::ceil(box.height())};
}

std::string TruncateText(const std::string& text, const Font& font, double width, Truncation mode) {
  if (mode == Truncation::kNone) return text;
  QFontMetricsF metrics(ToQFont(font));
  const QString s = ToQString(text);
  // Text that already fits is returned unchanged, with no ellipsis.
  if (metrics.horizontalAdvance(s) <= width) return text;
  return FromQString(
      metrics.elidedText(s, mode == Truncation::kMiddle ? Qt::ElideMiddle : Qt::ElideRight, width));
}

std::optional<Font> ShrunkToFit(const Font& font, double mostShrunk,
                                const std::function<bool(const Font&)>& fits) {
  constexpr double kStep = 0.5;
  // Steps down half a point at a time, for example size 13 with mostShrunk 1 tries 13, 12.5 and
  // 12. It also stops before the size reaches zero.
  for (Font tried = font; tried.size >= font.size - mostShrunk && tried.size > 0; tried.size -= kStep)
    if (fits(tried)) return tried;
  return std::nullopt;
}

double LineHeight(const Font& font) {
  return QFontMetricsF(ToQFont(font)).height();
}

}  // namespace toolbox
