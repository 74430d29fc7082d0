// The interface report: one header line per interface, its IPv4 addresses,
// and a blank line, written piece by piece through a writer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.h"
#include "netlink/netlink.h"

namespace ifreport {

// Where the report's lines come from; the kernel in the program, fakes in tests.
struct InterfaceListing {
  std::function<Result<std::vector<NetInterface>>()> interfaces;
  std::function<Result<std::vector<InterfaceAddress>>(const NetInterface&)> addresses;
};

// Takes one piece of output; each call is one write of the report. It
// throws nothing.
using OutputWriter = std::function<void(std::string_view bytes)>;

// How a report ended: written to its end, failure lines of listings
// included; or cut short, at the end of a line, because memory ran out
// outside the listings.
enum class ReportEnd { Complete, OutOfMemory };

// The line that ends a report cut short for want of memory.
inline constexpr std::string_view kOutOfMemoryLine = "Error: cannot allocate memory\n";

// Writes the report. The level is asked for once, at the first interface, so
// the colour decision happens at the first styled piece and never when the
// interface listing fails or lists nothing. Throws nothing: every line is
// made whole before its first write, and when memory runs out for one, the
// report ends with kOutOfMemoryLine in its place.
ReportEnd writeReport(const InterfaceListing& listing, const OutputWriter& output,
                      const std::function<ColorLevel()>& level) noexcept;

// The report's rule for outside text, applied to every name before it is
// styled: each C0 control byte, DEL, backslash, byte outside well-formed
// UTF-8, and each byte of an encoded C1 control (U+0080..U+009F), line or
// paragraph separator (U+2028, U+2029) or code point of Unicode's
// Default_Ignorable_Code_Point property (of the version below; it holds the
// bidirectional formatting characters) becomes "\xNN" in lower-case hex; all
// other bytes stay as they are. So the result cannot steer the terminal, and
// it reads back as the bytes it came from: every printed name stands for
// exactly one name. Letters that only look alike, such as Latin and Cyrillic
// "a", stay as they are.
std::string escapeOutsideText(std::string_view text);

// The Unicode versions whose Default_Ignorable_Code_Point escapeOutsideText
// follows exactly, oldest first: the property is the same in each.
inline constexpr std::string_view kDefaultIgnorableUnicodeVersions[] = {"15.0.0", "15.1.0",
                                                                        "17.0.0"};

}  // namespace ifreport
