// Colour capability of the terminal on standard output, and the conversion of
// palette colour texts to what that capability can show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ifreport {

// Richest first; forcing colour lifts only Plain, and only to Basic16.
enum class ColorLevel { TrueColor24, Indexed256, Basic16, Plain };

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
// colour is disabled or CI is set.
ColorLevel detectColorLevel(const EnvironmentLookup& lookup, const TerminalTest& isTerminal);

// The run's level: decided by the first call from the process environment and
// stdoutIsTerminal, under a once-only guard; later calls return it unchanged.
ColorLevel colorLevel();

// What a colour text gives at one level.
struct ColorValue {
  enum class Kind { None, Basic, Palette };
  Kind kind = Kind::None;
  int index = 0;  // 0..15 for Basic, 16..255 for Palette

  static constexpr ColorValue none() { return {Kind::None, 0}; }
  static constexpr ColorValue basic(int i) { return {Kind::Basic, i}; }
  static constexpr ColorValue palette(int n) { return {Kind::Palette, n}; }
  bool operator==(const ColorValue&) const = default;
};

// A decimal palette number ("63") fitted to the level. No result for a text
// that is not a decimal number in 0..255: the palette has nothing for it.
std::optional<ColorValue> convertColor(std::string_view text, ColorLevel level);

// The 256-colour palette, "#rrggbb" in lower-case hex, indexed by number.
extern const std::array<std::string_view, 256> paletteTable;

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
// lowest index wins a tie.
int nearestBasicColor(int n);

}  // namespace ifreport
