// Link dump replies from a hostile or broken kernel: the datagram checks and
// the record building behind them must never read outside the bytes or crash.
#include <cstring>

#include "netlink/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Take the port id of the first message, so that captured replies pass the
  // checks and the fuzzer works on what lies behind them.
  std::uint32_t portId = 0;
  if (size >= 16) std::memcpy(&portId, data + 12, sizeof(portId));
  const ifreport::DumpReply reply = {ifreport::Bytes(data, data + size)};
  const auto links = ifreport::parseLinkDump(reply, portId);
  if (links.ok()) {
    for (const auto& link : links.value())
      (void)ifreport::hardwareAddressText(link.hardwareAddress);
  }
  return 0;
}
