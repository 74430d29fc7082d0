// The two listings: records from a dump of the kernel's.
#include <new>

#include "exchange.h"
#include "failure.h"
#include "records.h"

namespace ifreport {

namespace {

// One exchange, and so one receive buffer, for the whole run.
Exchange& processExchange() {
  static Exchange exchange;
  return exchange;
}

// A listing that runs out of memory fails like one whose socket could not be
// made: std::bad_alloc stops here. What the listing had built is freed on the
// way, which leaves room for its failure.
template <typename Listing>
auto outOfMemoryAsFailure(const Listing& listing) noexcept -> decltype(listing()) {
  try {
    keepOutOfMemoryReserve();
    return listing();
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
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
