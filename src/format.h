// The report's own: a format filled with one value again and again. Included
// by report.cpp and the report's tests; nothing else of src/ includes it.
#pragma once

#include <string>
#include <string_view>

namespace ifreport {

// A format split at its one placeholder, "%s" or "%d", to be filled with a
// value again and again. The value is inserted as it is and never read as a
// format; a format without a placeholder is copied unchanged.
struct Format {
  std::string before;
  std::string after;
  bool hasPlaceholder = false;

  static Format split(std::string_view format);
  // Appends the format to out with the value in place of its placeholder.
  void fillInto(std::string& out, std::string_view value) const;
};

}  // namespace ifreport
