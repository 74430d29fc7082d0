// The two listings the report makes: the links, and the addresses of one link.
#include "netlink.h"

namespace ifreport {

namespace {

// One exchange, and so one receive buffer, for the whole run.
KernelRouteDumper& processDumper() {
  static KernelRouteDumper dumper;
  return dumper;
}

}  // namespace

Result<std::vector<NetInterface>> listInterfaces(RouteDumper& dumper) {
  LinkRecords records;
  if (std::optional<Failure> failure = dumper.dumpLinks(records)) return *std::move(failure);
  return std::move(records).result();
}

Result<std::vector<NetInterface>> listInterfaces() {
  return listInterfaces(processDumper());
}

Result<std::vector<InterfaceAddress>> listAddresses(RouteDumper& dumper,
                                                    const NetInterface& iface) {
  AddressRecords records(iface.index);
  if (std::optional<Failure> failure = dumper.dumpAddresses(iface.index, records)) {
    return *std::move(failure);
  }
  return std::move(records).result();
}

Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface) {
  return listAddresses(processDumper(), iface);
}

}  // namespace ifreport
