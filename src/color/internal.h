// Inside color/: the parts of the colour decision, each replaceable in tests,
// and the palette with its HSLuv distances. Included by color/ and its tests.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "color.h"

namespace ifreport {

std::string_view colorLevelName(ColorLevel level);

// Reads one environment variable; an unset variable reads as the empty text.
using EnvironmentLookup = std::function<std::string(std::string_view name)>;
// Answers whether standard output is a terminal.
using TerminalTest = std::function<bool()>;

// The process environment, through getenv.
std::string processEnvironment(std::string_view name);

// TCGETS on descriptor 1: success means a terminal. Reads nothing from the
// terminal and changes none of its settings.
bool stdoutIsTerminal();

// Decides the level from eight environment variables and the terminal test.
// Pure apart from what the two callbacks do; the terminal test is skipped when
// colour is disabled or CI is set. colorLevel() is this with
// processEnvironment and stdoutIsTerminal.
ColorLevel detectColorLevel(const EnvironmentLookup& lookup, const TerminalTest& isTerminal);

// The 256-colour palette, "#rrggbb" in lower-case hex, indexed by number.
// The entries lie back to back in one block of bytes and an index gives a
// view of one: the table holds no pointer, so a position-independent
// program has nothing of it to relocate at start.
struct PaletteTable {
  static constexpr std::size_t kEntries = 256;
  static constexpr std::size_t kEntryLength = 7;  // "#rrggbb"
  std::array<char, kEntries * kEntryLength> text;

  std::string_view operator[](std::size_t n) const {
    return std::string_view(&text[n * kEntryLength], kEntryLength);
  }
};
extern const PaletteTable paletteTable;

// Components of a colour, each 0..1.
struct Rgb {
  double r, g, b;
};

// Palette entry n as components, each byte v taken as v * (1/255).
Rgb paletteRgb(int n);

// HSLuv coordinates: hue in degrees [0, 360), saturation and lightness 0..1.
// The hue is forced to 0 where |v* - u*| or |u*| is within 1e-4 on the 0..1
// scale, so greys and near-axis colours compare by lightness alone.
struct Hsluv {
  double h, s, l;
};
Hsluv toHsluv(Rgb color);

// Euclidean distance over (H/100, S, L). Hues are compared without wrapping
// around 360 degrees.
double hsluvDistance(const Rgb& a, const Rgb& b);

// The basic colour (0..15) nearest in HSLuv to palette entry n (16..255); the
// lowest index wins a tie. Computed afresh on each call.
int nearestBasicColor(int n);

// The same, from a table of the values nearestBasicColor gives, which is
// what convertColor uses: the program then needs no libm.
int tabledNearestBasicColor(int n);

}  // namespace ifreport
