// Name escaping: whatever the bytes, the result holds no C0 control, no DEL,
// no encoded C1 control, no line or paragraph separator, no default-ignorable
// code point (the bidirectional formatting characters among them) and nothing
// but well-formed UTF-8; it decodes back to exactly the name it came from, so
// every printed name stands for exactly one name; and a name that needs no
// escaping comes back unchanged.
#include <cstdlib>
#include <string>

#include "report.h"

namespace {

// Written apart from the program's own table, which the unit tests compare
// with Unicode's DerivedCoreProperties.txt: Default_Ignorable_Code_Point of
// Unicode 15.0.0, range by range as that file lists them.
bool defaultIgnorable(char32_t c) {
  return c == 0x00ad || c == 0x034f || c == 0x061c || (c >= 0x115f && c <= 0x1160) ||
         (c >= 0x17b4 && c <= 0x17b5) || (c >= 0x180b && c <= 0x180d) || c == 0x180e ||
         c == 0x180f || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0x2065 || (c >= 0x2066 && c <= 0x206f) ||
         c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 ||
         (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1bca0 && c <= 0x1bca3) ||
         (c >= 0x1d173 && c <= 0x1d17a) || c == 0xe0000 || c == 0xe0001 ||
         (c >= 0xe0002 && c <= 0xe001f) || (c >= 0xe0020 && c <= 0xe007f) ||
         (c >= 0xe0080 && c <= 0xe00ff) || (c >= 0xe0100 && c <= 0xe01ef) ||
         (c >= 0xe01f0 && c <= 0xe0fff);
}

static_assert(ifreport::kDefaultIgnorableUnicodeVersions[0] == "15.0.0",
              "the ranges above are of another version than the program's table");

bool steersTheTerminal(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || defaultIgnorable(c);
}

// Checks the text byte by byte: ASCII printable, or a well-formed multi-byte
// sequence whose character does not steer the terminal.
bool terminalSafe(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (length == 0 || b > 0xf4 || i + length > text.size()) return false;
    char32_t c = b & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      c = c << 6 | (next & 0x3f);
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) ||
        (b == 0xf0 && second < 0x90) || (b == 0xf4 && second > 0x8f)) {
      return false;
    }
    if (steersTheTerminal(c)) return false;
    i += length;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The name an escaped text stands for, or a marker that it is no such text:
// every backslash must open "\x" and two lower-case hex digits.
std::string decode(std::string_view shown, bool& wellFormed) {
  std::string name;
  wellFormed = true;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      name.push_back(shown[i]);
      continue;
    }
    if (i + 3 >= shown.size() || shown[i + 1] != 'x' || hexValue(shown[i + 2]) < 0 ||
        hexValue(shown[i + 3]) < 0) {
      wellFormed = false;
      return name;
    }
    name.push_back(static_cast<char>(hexValue(shown[i + 2]) * 16 + hexValue(shown[i + 3])));
    i += 3;
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string shown = ifreport::escapeOutsideText(name);
  if (!terminalSafe(shown)) std::abort();
  bool wellFormed = false;
  if (decode(shown, wellFormed) != name || !wellFormed) std::abort();
  if (terminalSafe(name) && name.find('\\') == std::string_view::npos && shown != name) {
    std::abort();
  }
  return 0;
}
