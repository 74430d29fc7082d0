// Name escaping: whatever the bytes, the result holds no C0 control, no DEL,
// no encoded C1 control, no bidirectional formatting character, no line or
// paragraph separator and nothing but well-formed UTF-8; it decodes back to
// exactly the name it came from, so no two names print alike; and a name that
// needs no escaping comes back unchanged.
#include <cstdlib>
#include <string>

#include "report.h"

namespace {

bool steersTheTerminal(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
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
