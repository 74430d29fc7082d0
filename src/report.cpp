#include "report.h"

#include <new>

#include "format.h"
#include "style/style.h"

namespace ifreport {

namespace {

// The styles and the level are the same for every interface of a run, so
// what the pieces share is made once, at the first interface: the two formats
// rendered by addrStyle, the state fields, and the opening sequences of the
// name's and the address's styles.
struct RunPieces {
  StyleAtLevel name;       // headerStyle, for the name; one space follows
  Format hardwareAddress;  // " %s" rendered by addrStyle
  Format mtu;              // " %d" rendered by addrStyle
  std::string up;          // the state field: " ", "UP" rendered by upStyle, LF
  std::string down;        // the same with "DOWN" and downStyle
  StyleAtLevel address;    // ipStyle, for the CIDR text; three spaces before, LF after
};

std::string joined(std::string_view first, std::string_view second, std::string_view third = {}) {
  std::string text;
  text.reserve(first.size() + second.size() + third.size());
  text.append(first).append(second).append(third);
  return text;
}

RunPieces renderPieces(ColorLevel level) {
  const ReportStyles styles;
  return {
      .name = StyleAtLevel(styles.headerStyle, level),
      .hardwareAddress = Format::split(styles.addrStyle.render(" %s", level)),
      .mtu = Format::split(styles.addrStyle.render(" %d", level)),
      .up = joined(" ", styles.upStyle.render("UP", level), "\n"),
      .down = joined(" ", styles.downStyle.render("DOWN", level), "\n"),
      .address = StyleAtLevel(styles.ipStyle, level),
  };
}

// Room for the longest line the kernel's records give: an escaped name of 15
// bytes, a 32-byte hardware address, the MTU and the styles around them.
constexpr std::size_t kLineRoom = 512;

// The report itself; running out of memory throws std::bad_alloc out of it,
// before the first write of the line being made.
void writeLines(const InterfaceListing& listing, const OutputWriter& output,
                const std::function<ColorLevel()>& level) {
  std::string line;
  line.reserve(kLineRoom);
  const Result<std::vector<NetInterface>> interfaces = listing.interfaces();
  if (!interfaces.ok()) {
    line.append("Error: ").append(interfaces.failure().message()).push_back('\n');
    output(line);
    return;
  }
  if (interfaces.value().empty()) return;

  // The first styled piece of the run decides the colour level.
  const RunPieces pieces = renderPieces(level());
  for (const NetInterface& iface : interfaces.value()) {
    // The header line is made whole, then written in its four pieces.
    // Names come from whoever configured the link; keep their bytes from
    // steering the terminal or passing for another name.
    line.clear();
    pieces.name.renderInto(line, escapeOutsideText(iface.name));
    line.push_back(' ');
    const std::size_t nameEnd = line.size();
    pieces.hardwareAddress.fillInto(line, hardwareAddressText(iface.hardwareAddress));
    const std::size_t hardwareAddressEnd = line.size();
    pieces.mtu.fillInto(line, std::to_string(iface.mtu));
    const std::string_view header = line;
    output(header.substr(0, nameEnd));
    output(header.substr(nameEnd, hardwareAddressEnd - nameEnd));
    output(header.substr(hardwareAddressEnd));
    output((iface.flags & kFlagUp) != 0 ? pieces.up : pieces.down);

    const Result<std::vector<InterfaceAddress>> addrs = listing.addresses(iface);
    if (!addrs.ok()) {
      line.assign("  Error getting addresses: ").append(addrs.failure().message()).push_back('\n');
      output(line);
      continue;
    }
    for (const InterfaceAddress& ipNet : addrs.value()) {
      if (!isIPv4(ipNet.ip)) continue;
      line.assign("   ");
      pieces.address.renderInto(line, cidrText(ipNet));
      line.push_back('\n');
      output(line);
    }
    output("\n");
  }
}

}  // namespace

ReportEnd writeReport(const InterfaceListing& listing, const OutputWriter& output,
                      const std::function<ColorLevel()>& level) noexcept {
  try {
    writeLines(listing, output, level);
    return ReportEnd::Complete;
  } catch (const std::bad_alloc&) {
    // What the report held is freed by now; the line itself needs no memory.
    output(kOutOfMemoryLine);
    return ReportEnd::OutOfMemory;
  }
}

}  // namespace ifreport
