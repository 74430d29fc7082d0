// The two listings: records from a dump of the kernel's, or from a crafted or
// captured reply replayed through the same checks.
#include "internal.h"
#include "out_of_memory.h"

namespace ifreport {

namespace {

// One exchange, and so one receive buffer, for the whole run.
Exchange& processExchange() {
  static Exchange exchange;
  return exchange;
}

}  // namespace

Result<std::vector<NetInterface>> listInterfaces(Exchange& exchange) {
  LinkRecords records;
  std::optional<Failure> failure = exchange.dumpLinks(records);
  return std::move(records).resultAfter(std::move(failure));
}

Result<std::vector<NetInterface>> listInterfaces() {
  return outOfMemoryAsFailure([] { return listInterfaces(processExchange()); });
}

Result<std::vector<InterfaceAddress>> listAddresses(Exchange& exchange, const NetInterface& iface) {
  AddressRecords records(iface.index);
  std::optional<Failure> failure = exchange.dumpAddresses(iface.index, records);
  return std::move(records).resultAfter(std::move(failure));
}

Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface) {
  return outOfMemoryAsFailure([&] { return listAddresses(processExchange(), iface); });
}

Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId) {
  LinkRecords records;
  std::optional<Failure> failure = replayDump(reply, portId, records);
  return std::move(records).resultAfter(std::move(failure));
}

Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd) {
  AddressRecords records(interfaceIndex);
  std::optional<Failure> failure = replayDump(reply, portId, records, missingDeviceIsEnd);
  return std::move(records).resultAfter(std::move(failure));
}

}  // namespace ifreport
