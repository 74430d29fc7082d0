// What the report may give when memory runs out, measured against the whole
// report of the same host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ifreport::testing_support {

inline const std::string kListingOutOfMemory = "route ip+net: netlinkrib: cannot allocate memory";
inline const std::string kReportOutOfMemory = "Error: cannot allocate memory\n";

// Whether out is the whole report, or the whole report as memory that ran
// out may have changed it: the interface listing's failure line alone; an
// address listing's failure line in place of that interface's addresses and
// blank line; and, when cut, the report stopped at the end of any line with
// kReportOutOfMemory. The whole report holds no failure line for memory.
inline testing::AssertionResult isWholeOrCutReport(const std::string& whole, std::string_view out,
                                                   bool cut) {
  // The whole report's lines, each interface's header line first.
  std::vector<std::vector<std::string>> interfaces;
  std::size_t at = 0;
  while (at < whole.size()) {
    const std::size_t end = whole.find('\n', at);
    const std::string line = whole.substr(at, end - at + 1);
    at = end == std::string::npos ? whole.size() : end + 1;
    const bool header = line.rfind("   ", 0) != 0 && line.rfind("  Error", 0) != 0 && line != "\n";
    if (header || interfaces.empty()) interfaces.emplace_back();
    interfaces.back().push_back(line);
  }

  const std::string_view given = out;
  auto take = [&](std::string_view expected) {
    if (out.substr(0, expected.size()) != expected) return false;
    out.remove_prefix(expected.size());
    return true;
  };
  auto stopsHere = [&] { return cut && out == kReportOutOfMemory; };
  auto wrong = [&](std::string_view expected) {
    return testing::AssertionFailure() << "[" << expected << "] expected at [" << out.substr(0, 200)
                                       << "], " << given.size() - out.size() << " bytes into a "
                                       << (cut ? "report cut short" : "report");
  };
  if (take("Error: " + kListingOutOfMemory + "\n")) {
    return out.empty() && !cut ? testing::AssertionSuccess() : wrong("nothing");
  }
  for (const std::vector<std::string>& lines : interfaces) {
    if (stopsHere()) return testing::AssertionSuccess();
    if (!take(lines.front())) return wrong(lines.front());
    if (take("  Error getting addresses: " + kListingOutOfMemory + "\n")) continue;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (stopsHere()) return testing::AssertionSuccess();
      if (!take(lines[i])) return wrong(lines[i]);
    }
  }
  return out.empty() && !cut ? testing::AssertionSuccess() : wrong("the end");
}

}  // namespace ifreport::testing_support
