/*
 * Scans a format for its placeholder once, so that each later fill is only appends.
 */
#include "format.h"

namespace ifreport {

Format Format::split(std::string_view format) {
  // Comparing i + 1 keeps the look-ahead in bounds, for an empty format too.
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      // The first match wins: "%s: %d" gives an empty before and ": %d" after, printed literally.
      return {.before = std::string(format.substr(0, i)),
              .after = std::string(format.substr(i + 2)),
              .hasPlaceholder = true};
    }
  }
  return {.before = std::string(format), .after = {}, .hasPlaceholder = false};
}

void Format::fillInto(std::string& out, std::string_view value) const {
  out.append(before);
  if (hasPlaceholder) out.append(value);
  out.append(after);
}

}  // namespace ifreport
