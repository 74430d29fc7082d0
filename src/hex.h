// Lower-case hexadecimal digits, for every text that shows raw bytes: hardware
// addresses, escaped name bytes and the palette's "#rrggbb" entries. Header
// only, so that it ties no library to another.
#pragma once

namespace ifreport {

inline constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace ifreport
