// Name escaping: whatever the bytes, the result holds no C0 control, no DEL,
// no encoded C1 control and nothing but well-formed UTF-8, and a name that
// needs no escaping (an escaped one included) comes back unchanged.
#include <cstdlib>
#include <string>

#include "style/style.h"

namespace {

// Checks the result byte by byte: ASCII printable, or a well-formed
// multi-byte sequence that is not U+0080..U+009F.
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
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xc2 && second <= 0x9f) return false;
    if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) ||
        (b == 0xf0 && second < 0x90) || (b == 0xf4 && second > 0x8f)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string shown = ifreport::escapeControlBytes(name);
  if (!terminalSafe(shown)) std::abort();
  if (terminalSafe(name) && shown != name) std::abort();
  if (ifreport::escapeControlBytes(shown) != shown) std::abort();
  return 0;
}
