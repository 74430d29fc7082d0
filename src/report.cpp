#include "report.h"

#include "style/style.h"

namespace ifreport {

InterfaceListing kernelListing() {
  return {[] { return listInterfaces(); },
          [](const NetInterface& iface) { return listAddresses(iface); }};
}

std::string fillFormat(std::string_view format, std::string_view value) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      std::string filled(format.substr(0, i));
      filled += value;
      filled += format.substr(i + 2);
      return filled;
    }
  }
  return std::string(format);
}

void writeReport(const InterfaceListing& listing, const OutputWriter& output,
                 const std::function<ColorLevel()>& level) {
  const TextStyle headerStyle = ifreport::headerStyle();
  const TextStyle ipStyle = ifreport::ipStyle();
  const TextStyle upStyle = ifreport::upStyle();
  const TextStyle downStyle = ifreport::downStyle();
  const TextStyle addrStyle = ifreport::addrStyle();

  const Result<std::vector<NetInterface>> interfaces = listing.interfaces();
  if (!interfaces.ok()) {
    output("Error: " + interfaces.failure().text + "\n");
    return;
  }

  for (const NetInterface& iface : interfaces.value()) {
    const std::string state =
        (iface.flags & kFlagUp) ? upStyle.render("UP", level()) : downStyle.render("DOWN", level());
    // Names come from whoever configured the link; keep their bytes from
    // steering the terminal or passing for another name.
    output(headerStyle.render(escapeControlBytes(iface.name), level()) + " ");
    output(
        fillFormat(addrStyle.render(" %s", level()), hardwareAddressText(iface.hardwareAddress)));
    output(fillFormat(addrStyle.render(" %d", level()), std::to_string(iface.mtu)));
    output(" " + state + "\n");

    const Result<std::vector<InterfaceAddress>> addrs = listing.addresses(iface);
    if (!addrs.ok()) {
      output("  Error getting addresses: " + addrs.failure().text + "\n");
      continue;
    }
    for (const InterfaceAddress& ipNet : addrs.value()) {
      if (!isIPv4(ipNet.ip)) continue;
      output("   " + ipStyle.render(cidrText(ipNet), level()) + "\n");
    }
    output("\n");
  }
}

}  // namespace ifreport
