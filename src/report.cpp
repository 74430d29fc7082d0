#include "report.h"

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

}  // namespace

InterfaceListing kernelListing() {
  return {[] { return listInterfaces(); },
          [](const NetInterface& iface) { return listAddresses(iface); }};
}

Format Format::split(std::string_view format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      return {.before = std::string(format.substr(0, i)),
              .after = std::string(format.substr(i + 2)),
              .hasPlaceholder = true};
    }
  }
  return {.before = std::string(format), .after = {}, .hasPlaceholder = false};
}

void Format::fillInto(std::string& out, std::string_view value) const {
  out.assign(before);
  if (hasPlaceholder) out.append(value);
  out.append(after);
}

void writeReport(const InterfaceListing& listing, const OutputWriter& output,
                 const std::function<ColorLevel()>& level) {
  const Result<std::vector<NetInterface>> interfaces = listing.interfaces();
  if (!interfaces.ok()) {
    output("Error: " + interfaces.failure().text + "\n");
    return;
  }
  if (interfaces.value().empty()) return;

  // The first styled piece of the run decides the colour level.
  const RunPieces pieces = renderPieces(level());
  // Every piece is composed here before its write; after the first few it
  // has room for any of them.
  std::string piece;
  for (const NetInterface& iface : interfaces.value()) {
    // Names come from whoever configured the link; keep their bytes from
    // steering the terminal or passing for another name.
    piece.clear();
    pieces.name.renderInto(piece, escapeOutsideText(iface.name));
    piece.push_back(' ');
    output(piece);
    pieces.hardwareAddress.fillInto(piece, hardwareAddressText(iface.hardwareAddress));
    output(piece);
    pieces.mtu.fillInto(piece, std::to_string(iface.mtu));
    output(piece);
    output((iface.flags & kFlagUp) != 0 ? pieces.up : pieces.down);

    const Result<std::vector<InterfaceAddress>> addrs = listing.addresses(iface);
    if (!addrs.ok()) {
      output("  Error getting addresses: " + addrs.failure().text + "\n");
      continue;
    }
    for (const InterfaceAddress& ipNet : addrs.value()) {
      if (!isIPv4(ipNet.ip)) continue;
      piece.assign("   ");
      pieces.address.renderInto(piece, cidrText(ipNet));
      piece.push_back('\n');
      output(piece);
    }
    output("\n");
  }
}

}  // namespace ifreport
