// The interface report: one header line per interface, its IPv4 addresses,
// and a blank line, written piece by piece through a writer.
#pragma once

#include <functional>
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

InterfaceListing kernelListing();

// Takes one piece of output; each call is one write of the report.
using OutputWriter = std::function<void(std::string_view bytes)>;

// Writes the report. The level is asked for at every render, so the colour
// decision happens at the first styled piece and never when the interface
// listing fails.
void writeReport(const InterfaceListing& listing, const OutputWriter& output,
                 const std::function<ColorLevel()>& level);

// "%s" or "%d" in a format replaced by the value.
std::string fillFormat(std::string_view format, std::string_view value);

}  // namespace ifreport
