#pragma once
// A list of the program's windows read off a grab of the screen, as a person sees it: its
// columns' edges are the header's dividers, and what a column's cells draw is the ink (grey
// to black pixels) between them.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/x_session.h"

namespace programtest {

// The grey of a pixel, its channels alike.
inline int Grey(const std::array<int, 3>& p) {
  return (p[0] + p[1] + p[2]) / 3;
}
inline const std::array<int, 3>& Pixel(const ScreenImage& image, int x, int y) {
  return image
      .rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}
// Drawn by a cell: grey to black, never the background of a row (white or nearly) nor the
// selection's colour.
inline bool IsInk(const std::array<int, 3>& p) {
  const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  return spread < 40 && Grey(p) < 232;
}

struct Header {
  int top = 0, bottom = 0;    // rows of the header band
  std::vector<int> dividers;  // x of each column's edge, left to right
};

inline std::string Described(const Header& h) {
  std::string out;
  for (int x : h.dividers) out += std::to_string(x) + " ";
  return out;
}

// A divider of the header: a pixel darker than both its neighbours, at the same x in every
// row of the band (a title's letters are not).
inline bool Dip(const ScreenImage& image, int x, int y) {
  const int l = Grey(Pixel(image, x, y));
  return l > 120 && Grey(Pixel(image, x - 1, y)) - l >= 20 && Grey(Pixel(image, x + 1, y)) - l >= 20;
}

// The first header band between `left` and `right` from `top` down to `bottom` with at least
// `least` dividers; the list's own left edge is the first divider.
inline std::optional<Header> FindHeader(const ScreenImage& image, int left, int right, int top, int bottom,
                                        std::size_t least = 5) {
  right = std::min(image.width - 2, right);
  left = std::max(1, left);
  auto dips = [&](int y) {
    std::vector<int> xs;
    for (int x = left; x < right; ++x)
      if (Dip(image, x, y)) xs.push_back(x);
    return xs;
  };
  for (int y = top; y < bottom && y < image.height; ++y) {
    const std::vector<int> first = dips(y);
    if (first.size() < least) continue;
    // The band: the rows below that keep the same dividers.
    std::vector<int> kept = first;
    int end = y;
    for (int b = y + 1; b < image.height; ++b) {
      std::vector<int> here = dips(b), both;
      std::set_intersection(kept.begin(), kept.end(), here.begin(), here.end(), std::back_inserter(both));
      if (both.size() < least) break;
      kept = both;
      end = b;
    }
    if (end - y < 10) continue;
    // The list's own left edge: the first pixel left of the first divider that is not the
    // header's background (the first column may have no title).
    const int middle = (y + end) / 2;
    const int background = Grey(Pixel(image, kept.front() - 2, middle));
    int edge = kept.front() - 2;
    while (edge > left && std::abs(Grey(Pixel(image, edge, middle)) - background) < 20) --edge;
    kept.insert(kept.begin(), edge);
    return Header{y, end, kept};
  }
  return std::nullopt;
}

struct Ink {
  int left = 0, right = -1;
  int width() const { return right - left + 1; }
  bool any() const { return right >= left; }
};

// What the cells of the column between two dividers draw, over the rows shown: the pixel
// columns with ink in several pixel rows (the current row's focus frame crosses every
// column in two).
inline Ink InkBetween(const ScreenImage& image, const Header& header, int from, int to, int listBottom) {
  Ink ink{to, from};
  for (int x = from + 1; x < to; ++x) {
    int rows = 0;
    for (int y = header.bottom + 2; y < listBottom; ++y)
      if (IsInk(Pixel(image, x, y))) ++rows;
    if (rows < 4) continue;
    ink.left = std::min(ink.left, x);
    ink.right = std::max(ink.right, x);
  }
  return ink;
}

// The Name column, as the index of the divider on its left: the first column whose cells draw
// more than a button. -1 when none does.
inline int NameColumn(const ScreenImage& image, const Header& header, int listBottom) {
  for (std::size_t i = 0; i + 1 < header.dividers.size(); ++i)
    if (InkBetween(image, header, header.dividers[i], header.dividers[i + 1], listBottom).width() > 30)
      return static_cast<int>(i);
  return -1;
}

// The Name column's cells: its dividers and the box of its rows below the header.
struct NameCells {
  int left, right;
  ScreenBox rows;
};

inline std::optional<NameCells> FindNameCells(const ScreenImage& image, const std::optional<Header>& header,
                                              int listBottom) {
  if (!header) return std::nullopt;
  const int column = NameColumn(image, *header, listBottom);
  if (column < 0) return std::nullopt;
  const int left = header->dividers[static_cast<std::size_t>(column)];
  const int right = header->dividers[static_cast<std::size_t>(column) + 1];
  return NameCells{
      left, right, {left + 1, header->bottom + 2, right - left - 1, listBottom - header->bottom - 2}};
}

}  // namespace programtest

namespace programtest {

// A glyph of one line of text read off the screen: a run of pixel columns that hold ink, the
// pixels far from the line's background (dark letters on a plain row, light ones on the
// selection).
struct Glyph {
  int left = 0, right = 0, top = 0, bottom = 0;
  int height() const { return bottom - top + 1; }
};

// The glyphs of the line of text inside `box`, left to right; the background is the
// luminance most of the box has.
inline std::vector<Glyph> GlyphsIn(const ScreenImage& image, const ScreenBox& box) {
  const int left = std::max(0, box.x), right = std::min(image.width, box.x + box.width);
  const int top = std::max(0, box.y), bottom = std::min(image.height, box.y + box.height);
  std::array<int, 256> counts{};
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) ++counts[static_cast<std::size_t>(Luminance(Pixel(image, x, y)))];
  const int background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  std::vector<Glyph> glyphs;
  bool inGlyph = false;
  for (int x = left; x < right; ++x) {
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y)
      if (std::abs(Luminance(Pixel(image, x, y)) - background) > 100) {
        if (first < 0) first = y;
        last = y;
      }
    if (first < 0) {
      inGlyph = false;
      continue;
    }
    if (!inGlyph) glyphs.push_back({x, x, first, last});
    Glyph& g = glyphs.back();
    g.right = x;
    g.top = std::min(g.top, first);
    g.bottom = std::max(g.bottom, last);
    inGlyph = true;
  }
  return glyphs;
}

// How a line's glyphs read whatever the size of its font, one mark a glyph: "t" for a letter
// or a digit, "." for a dot on the baseline, "-" for a short mark above it ("~"). A text cut
// short in the middle shows its ellipsis as "...", which no address or name reads as
// (their dots stand between digits or letters).
inline std::string GlyphShapes(const std::vector<Glyph>& glyphs) {
  if (glyphs.empty()) return {};
  int tallest = 0;
  std::map<int, int> bottoms;
  for (const Glyph& g : glyphs) {
    tallest = std::max(tallest, g.height());
    ++bottoms[g.bottom];
  }
  const int baseline = std::max_element(bottoms.begin(), bottoms.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                       })->first;
  std::string shapes;
  for (const Glyph& g : glyphs) {
    if (g.height() * 3 > tallest)
      shapes += 't';
    else
      shapes += std::abs(g.bottom - baseline) <= 1 ? '.' : '-';
  }
  return shapes;
}

}  // namespace programtest
