// The report's rule for outside text (interface names): control bytes, bytes
// outside well-formed UTF-8, characters that show nothing or break the line,
// and the backslash are shown as \xNN, so that a printed name stands for
// exactly one name.
#include "hex.h"
#include "report.h"

namespace ifreport {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto inRange = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < text.size() && at(i) >= lo && at(i) <= hi;
  };
  const unsigned lead = at(0);
  if (lead >= 0xc2 && lead <= 0xdf) return inRange(1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned lo = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned hi = lead == 0xed ? 0x9f : 0xbf;
    return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned lo = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xf4 ? 0x8f : 0xbf;
    return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) && inRange(3, 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

// The code point of a well-formed sequence of the given length.
char32_t decode(std::string_view sequence) {
  auto at = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 2:
      return (at(0) & 0x1f) << 6 | (at(1) & 0x3f);
    case 3:
      return (at(0) & 0x0f) << 12 | (at(1) & 0x3f) << 6 | (at(2) & 0x3f);
    default:
      return (at(0) & 0x07) << 18 | (at(1) & 0x3f) << 12 | (at(2) & 0x3f) << 6 | (at(3) & 0x3f);
  }
}

// The Default_Ignorable_Code_Point property of Unicode 15.0.0, 15.1.0 and
// 17.0.0 alike, as ranges in order. Its code points show nothing where a
// font has no glyph for them, so a name that holds one looks like the name
// without it: U+200B ZERO WIDTH SPACE, U+00AD SOFT HYPHEN, U+FEFF, the Hangul
// fillers, the variation selectors, the tags. Among them are the
// bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069), which reorder the rest of the line on
// terminals that do bidi. Combining marks outside the property stay: they
// are ordinary parts of names in many scripts.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t c) {
  for (const CodePointRange& range : kDefaultIgnorable) {
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

// Well-formed characters shown as their bytes: the C1 controls, which some
// terminals obey; the line and paragraph separators (U+2028, U+2029), at
// which some terminals break lines; and the default-ignorable code points.
bool shownAsBytes(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || isDefaultIgnorable(c);
}

void appendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0xf]);
}

}  // namespace

std::string escapeOutsideText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The backslash too, so that no name can spell out another's escapes.
    if (byte < 0x20 || byte == 0x7f || byte == '\\') {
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
      appendEscaped(out, byte);
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (shownAsBytes(decode(sequence))) {
      for (const char c : sequence)
        appendEscaped(out, static_cast<unsigned char>(c));
    } else {
      out.append(sequence);
    }
    i += length;
  }
  return out;
}

}  // namespace ifreport
