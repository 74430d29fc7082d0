// Escaping of outside text (interface names) before it reaches a terminal.
#include "style.h"

namespace ifreport {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The size check comes first, so a sequence cut off by the end of the text counts as malformed
  // and no byte past the end is read.
  auto inRange = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < text.size() && at(i) >= lo && at(i) <= hi;
  };
  const unsigned lead = at(0);
  if (lead >= 0xc2 && lead <= 0xdf) return inRange(1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
    // encode a surrogate, U+D800..U+DFFF.
    const unsigned lo = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned hi = lead == 0xed ? 0x9f : 0xbf;
    return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // F0 needs 90 or more to rule out overlong forms; F4 stops at 8F because U+10FFFF is the last
    // code point.
    const unsigned lo = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xf4 ? 0x8f : 0xbf;
    return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) && inRange(3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

void appendEscaped(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  // High digit first: byte 0x1b comes out as the four characters \x1b.
  out.push_back(hex[byte >> 4]);
  out.push_back(hex[byte & 0xf]);
}

}  // namespace

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      appendEscaped(out, byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      // Only the one bad byte is used up, so reading resumes at the next: E2 41 gives "\xe2A", not
      // a lost letter.
      appendEscaped(out, byte);
      ++i;
      continue;
    }
    // U+0080..U+009F is C2 80..C2 9F: C1 controls that some terminals obey.
    const bool c1Control = byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    for (std::size_t k = 0; k < length; ++k) {
      if (c1Control) {
        appendEscaped(out, static_cast<unsigned char>(text[i + k]));
      } else {
        out.push_back(text[i + k]);
      }
    }
    i += length;
  }
  return out;
}

}  // namespace ifreport
