// Address dump replies from a hostile or broken kernel, for the index of the
// first address message and for another one.
#include <linux/if_addr.h>
#include <linux/netlink.h>

#include <cstdlib>
#include <cstring>

#include "netlink/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t portId = 0;
  std::int32_t index = 1;
  if (size >= 16) std::memcpy(&portId, data + 12, sizeof(portId));
  if (size >= NLMSG_HDRLEN + sizeof(ifaddrmsg)) {
    std::memcpy(&index, data + NLMSG_HDRLEN + offsetof(ifaddrmsg, ifa_index), sizeof(index));
  }
  const ifreport::DumpReply reply = {ifreport::Bytes(data, data + size)};
  for (const std::int32_t wanted : {index, 1}) {
    const auto addresses =
        ifreport::parseAddressDump(reply, portId, wanted, /*missingDeviceIsEnd=*/size % 2 == 0);
    if (!addresses.ok()) continue;
    for (const auto& address : addresses.value()) {
      if (address.ip.size() != 16) std::abort();
      if (!address.mask.empty() && address.mask.size() != 4 && address.mask.size() != 16) {
        std::abort();
      }
      if (ifreport::isIPv4(address.ip)) (void)ifreport::cidrText(address);
    }
  }
  return 0;
}
