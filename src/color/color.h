// How much colour the terminal on standard output can show, decided once per
// run, and the conversion of the styles' palette colour texts to what that
// level shows. This is what the styles and the program use; the decision's
// parts and the palette are in internal.h.
#pragma once

#include <optional>
#include <string_view>

namespace ifreport {

// Richest first; forcing colour lifts only Plain, and only to Basic16.
enum class ColorLevel { TrueColor24, Indexed256, Basic16, Plain };

// The run's level: decided by the first call from the process environment and
// whether standard output is a terminal, under a once-only guard; later calls
// return it unchanged.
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

}  // namespace ifreport
