// The two listings: records from a dump of the kernel's.
#include "exchange.h"
#include "failure.h"
#include "out_of_memory.h"
#include "records.h"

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

}  // namespace ifreport
