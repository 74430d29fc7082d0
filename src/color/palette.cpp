// The 256-colour palette and colour-text conversion.
#include <charconv>
#include <cstdint>

#include "hex.h"
#include "internal.h"

namespace ifreport {

namespace {

struct Rgb8 {
  int r, g, b;
};

constexpr Rgb8 paletteBytes(int n) noexcept {
  constexpr Rgb8 basic[16] = {
      {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
      {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xc0, 0xc0, 0xc0},
      {0x80, 0x80, 0x80}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
      {0x00, 0x00, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
  };
  constexpr int cube[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  if (n < 16) return basic[n];
  if (n < 232) {
    const int i = n - 16;
    return {cube[i / 36], cube[i / 6 % 6], cube[i % 6]};
  }
  const int grey = 8 + 10 * (n - 232);
  return {grey, grey, grey};
}

int hexDigit(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

// Built by the compiler: nothing runs at start-up.
constinit const PaletteTable paletteTable = []() noexcept {
  constexpr std::size_t entries = PaletteTable::kEntries;
  PaletteTable table{};
  for (std::size_t n = 0; n < entries; ++n) {
    const Rgb8 c = paletteBytes(static_cast<int>(n));
    char* entry = &table.text[n * PaletteTable::kEntryLength];
    const int parts[3] = {c.r, c.g, c.b};
    entry[0] = '#';
    for (int k = 0; k < 3; ++k) {
      entry[1 + 2 * k] = kHexDigits[parts[k] >> 4];
      entry[2 + 2 * k] = kHexDigits[parts[k] & 0xf];
    }
  }
  return table;
}();

Rgb paletteRgb(int n) {
  constexpr double kByteScale = 1.0 / 255.0;
  const std::string_view entry = paletteTable[n];
  auto component = [&](int at) {
    return (hexDigit(entry[at]) * 16 + hexDigit(entry[at + 1])) * kByteScale;
  };
  return {component(1), component(3), component(5)};
}

namespace {

// The basic colour nearestBasicColor gives for palette entries 16 to 255, in
// order: the same steps, taken once. Taking them at every run would need the
// C library's libm, whose loading costs a dynamically linked program more at
// each start than converting a colour does; NearestBasicColorTest checks
// every entry against the computation, on every architecture the tests run
// on.
constexpr std::uint8_t kNearestBasicColor[PaletteTable::kEntries - 16] = {
    0,  4,  4,  4,  12, 12, 2,  6,  12, 12, 12, 12, 2,  2,  6,  6,  12, 12, 2,  2,  2,  6,  6,  12,
    10, 10, 10, 14, 14, 14, 10, 10, 10, 10, 14, 14, 1,  5,  12, 12, 12, 12, 3,  8,  12, 12, 12, 12,
    2,  2,  6,  12, 12, 12, 2,  2,  2,  6,  6,  12, 10, 10, 10, 10, 14, 14, 10, 10, 10, 10, 14, 14,
    1,  5,  5,  5,  12, 12, 3,  8,  13, 12, 12, 12, 3,  3,  8,  12, 12, 12, 3,  10, 10, 6,  12, 12,
    10, 10, 10, 10, 14, 14, 10, 10, 10, 10, 10, 14, 1,  5,  5,  5,  5,  12, 9,  8,  13, 13, 13, 13,
    3,  9,  8,  13, 13, 13, 3,  3,  3,  7,  12, 12, 11, 10, 10, 10, 14, 14, 10, 10, 10, 10, 10, 14,
    9,  13, 13, 13, 13, 13, 9,  9,  13, 13, 13, 13, 9,  9,  9,  13, 13, 13, 3,  3,  7,  7,  13, 13,
    11, 11, 11, 11, 7,  13, 11, 11, 11, 10, 10, 14, 9,  9,  13, 13, 13, 13, 9,  9,  9,  13, 13, 13,
    9,  9,  9,  13, 13, 13, 11, 9,  9,  9,  13, 13, 11, 11, 11, 11, 9,  13, 11, 11, 11, 11, 11, 15,
    0,  0,  0,  0,  0,  0,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  15, 15,
};

}  // namespace

int tabledNearestBasicColor(int n) {
  return kNearestBasicColor[n - 16];
}

std::optional<ColorValue> convertColor(std::string_view text, ColorLevel level) {
  // An optional sign, then decimal digits and nothing else.
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Negative numbers and numbers past the palette (those beyond 64 bits among
  // them) name no palette entry.
  if ((negative && magnitude != 0) || magnitude >= PaletteTable::kEntries) return std::nullopt;

  const int n = static_cast<int>(magnitude);
  if (level == ColorLevel::Plain) return ColorValue::none();
  if (n < 16) return ColorValue::basic(n);
  if (level == ColorLevel::Basic16) return ColorValue::basic(tabledNearestBasicColor(n));
  return ColorValue::palette(n);
}

}  // namespace ifreport
