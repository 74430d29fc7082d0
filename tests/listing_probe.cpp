// The report at Plain through a kernel exchange whose receive buffer starts
// at the size given in argv[1], so that tests can make datagrams not fit.
#include <cstdlib>

#include "netlink/internal.h"
#include "output.h"
#include "report.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ifreport::Exchange exchange(std::strtoul(argv[1], nullptr, 10));
  const ifreport::InterfaceListing listing = {[&] { return ifreport::listInterfaces(exchange); },
                                              [&](const ifreport::NetInterface& iface) {
                                                return ifreport::listAddresses(exchange, iface);
                                              }};
  ifreport::writeReport(
      listing, [](std::string_view bytes) { ifreport::writeAll(1, bytes); },
      [] { return ifreport::ColorLevel::Plain; });
  return 0;
}
