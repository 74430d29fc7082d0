// Inside netlink/: the dump exchange with the kernel, and the two listings
// over a given exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "checker.h"

namespace ifreport {

// The dump exchange with the kernel: a NETLINK_ROUTE socket per reading,
// closed on every way out, and one receive per datagram of the reply, each
// checked by a ReplyChecker that feeds the sink; readUntilWhole decides
// which reading to take. Returns the exchange's failure, or nothing when the
// sink holds the whole list.
class Exchange {
 public:
  // The kernel makes dump datagrams as large as the largest receive buffer it
  // has seen on the socket, up to about 32 KiB; fewer, larger datagrams mean
  // fewer system calls. Datagrams up to this size land in one buffer of
  // static storage, the same memory for every dump of the run: a small stack
  // has no room for it. So exchanges take turns: one thread lists at a time.
  static constexpr std::size_t kDefaultBufferSize = std::size_t{32} * 1024;

  // bufferSize: how much of a datagram a receive takes at first. A datagram
  // that does not fit is never parsed: the reading is made again with room
  // for it, and that does not count as one of readUntilWhole's readings.
  explicit Exchange(std::size_t bufferSize = kDefaultBufferSize);

  std::optional<Failure> dumpLinks(MessageSink& sink);
  // The interface's IPv4 addresses, then its IPv6 ones. May hand over
  // addresses of other interfaces too; AddressRecords keeps the index's.
  std::optional<Failure> dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink);
  // The plain dump of every address of the host, in one request.
  std::optional<Failure> dumpEveryAddress(MessageSink& sink);

  // Sees every datagram as received and gives the bytes to check in its
  // place: the datagram itself, or a stand-in that a test crafts from it. How
  // the capture tool records real replies for replayDump.
  std::function<ByteView(ByteView datagram)> datagramHook;

  // One request of a reading: its bytes, the sequence number they carry, and
  // the address family whose messages count (AF_UNSPEC: every message).
  struct Request {
    ByteView bytes;
    std::uint32_t sequence;
    std::uint8_t family;
  };

 private:
  std::optional<Failure> dump(std::span<const Request> plain, std::span<const Request> filtered,
                              MessageSink& sink);

  std::size_t receiveLength_;
  // Only for datagrams larger than the static buffer; kept for the run once
  // it is needed.
  std::vector<std::uint8_t> largeBuffer_;
};

// The two listings over a given exchange.
Result<std::vector<NetInterface>> listInterfaces(Exchange& exchange);
Result<std::vector<InterfaceAddress>> listAddresses(Exchange& exchange, const NetInterface& iface);

}  // namespace ifreport
