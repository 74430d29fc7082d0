// The host's network interfaces and their addresses, read from the kernel over
// routing netlink (NETLINK_ROUTE), with the text forms the report prints.
//
// Layers, each replaceable on its own in tests:
//   RouteDumper   - the exchange: one dump request, the whole reply
//   DumpAssembler - checks each received datagram and keeps them up to NLMSG_DONE
//   parse*Dump    - builds the records from the whole reply
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ifreport {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A dump reply as received: its datagrams in order, the last one holding
// NLMSG_DONE. Its messages are those of the datagrams one after the other.
using DumpReply = std::vector<Bytes>;

// A failed listing: "route ip+net: <step>: <cause>".
struct Failure {
  std::string text;
};

// A value or a failure, never both.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// Bits of NetInterface::flags.
enum InterfaceFlag : std::uint32_t {
  kFlagUp = 1,  // administratively enabled (IFF_UP), not carrier
  kFlagBroadcast = 2,
  kFlagLoopback = 4,
  kFlagPointToPoint = 8,
  kFlagMulticast = 16,
  kFlagRunning = 32,
};

struct NetInterface {
  std::int32_t index = 0;
  std::uint32_t mtu = 0;
  std::string name;       // bytes as the kernel gives them, possibly hostile
  Bytes hardwareAddress;  // empty where the link has no meaningful one
  std::uint32_t flags = 0;
};

struct InterfaceAddress {
  Bytes ip;    // 16 bytes; IPv4 in the IPv4-mapped form ::ffff:a.b.c.d
  Bytes mask;  // 4 bytes (IPv4), 16 (IPv6), or empty for an impossible prefix
};

// Step words of a failure.
inline constexpr std::string_view kStepExchange = "netlinkrib";
inline constexpr std::string_view kStepMessages = "parsenetlinkmessage";
inline constexpr std::string_view kStepAttributes = "parsenetlinkrouteattr";

// The lower-case text for an error number; "errno N" where there is none.
std::string systemErrorText(int errorNumber);
Failure routeFailure(std::string_view step, std::string_view cause);
Failure routeFailure(std::string_view step, int errorNumber);

// One dump exchange with the kernel; the reply comes back whole, from the
// first datagram up to and including the one that holds NLMSG_DONE.
class RouteDumper {
 public:
  virtual ~RouteDumper() = default;
  virtual Result<DumpReply> dumpLinks() = 0;
  // May return addresses of other interfaces too; the parse keeps the index's.
  virtual Result<DumpReply> dumpAddresses(std::int32_t interfaceIndex) = 0;
};

// The real exchange: a NETLINK_ROUTE socket per dump, closed on every way out.
class KernelRouteDumper : public RouteDumper {
 public:
  Result<DumpReply> dumpLinks() override;
  Result<DumpReply> dumpAddresses(std::int32_t interfaceIndex) override;
};

// Every link of the host in the kernel's order, or a failure.
Result<std::vector<NetInterface>> listInterfaces(RouteDumper& dumper);
Result<std::vector<NetInterface>> listInterfaces();

// Every address of one interface, IPv4 and IPv6, in the kernel's order, or a
// failure. An interface that has gone meanwhile has no addresses.
Result<std::vector<InterfaceAddress>> listAddresses(RouteDumper& dumper, const NetInterface& iface);
Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface);

// Checks the datagrams of one dump reply as they arrive and keeps them.
// Every message up to NLMSG_DONE must carry sequence 1 and our port id;
// NLMSG_ERROR, an NLMSG_DONE with a negative error, or broken framing fails
// the dump. Datagrams from any sender but the kernel are dropped unread.
class DumpAssembler {
 public:
  enum class Progress { NeedMore, Done, Failed };

  // missingDeviceIsEnd: the request asked the kernel to filter by interface,
  // and an interface that has vanished (ENODEV in NLMSG_DONE) is no failure.
  explicit DumpAssembler(std::uint32_t portId, bool missingDeviceIsEnd = false)
      : portId_(portId), missingDeviceIsEnd_(missingDeviceIsEnd) {}

  Progress add(Bytes datagram, std::uint32_t senderPortId = 0);
  const Failure& failure() const { return failure_; }
  DumpReply takeReply() { return std::move(reply_); }

 private:
  std::uint32_t portId_;
  bool missingDeviceIsEnd_;
  DumpReply reply_;
  Failure failure_;
};

// Records from a whole reply, up to its first NLMSG_DONE.
Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply);
Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply,
                                                       std::int32_t interfaceIndex);

// "00:1a:2b:3c:4d:5e"; empty for an empty address.
std::string hardwareAddressText(ByteView address);

// A 4-byte address, or a 16-byte one in the IPv4-mapped form.
bool isIPv4(ByteView ip);

// "192.168.1.10/24" for an address that passes isIPv4: the address as given
// (host bits kept) and the one bits of the mask's last four bytes.
std::string cidrText(const InterfaceAddress& address);

}  // namespace ifreport
