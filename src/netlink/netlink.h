// The host's network interfaces and their addresses, read from the kernel over
// routing netlink (NETLINK_ROUTE), with the text forms the report prints.
//
// Layers, each replaceable on its own in tests:
//   RouteDumper    - the exchange: one dump request, each datagram of the reply
//                    handed on as it arrives
//   DumpAssembler  - checks each datagram and hands its messages, up to
//                    NLMSG_DONE, to a MessageSink
//   LinkRecords,
//   AddressRecords - sinks that build the records as the messages come
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ifreport {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A dump reply as a kernel sends it: its datagrams in order, the last one
// holding NLMSG_DONE. For feeding crafted or captured replies to the checks.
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
inline constexpr std::string_view kStepAttributes = "parsenetlinkrouteattr";

// The lower-case text for an error number; "errno N" where there is none.
std::string systemErrorText(int errorNumber);
Failure routeFailure(std::string_view step, std::string_view cause);
Failure routeFailure(std::string_view step, int errorNumber);

// Takes the messages of one dump reply in order, as their datagrams arrive:
// every message before NLMSG_DONE, with its type and its payload (what
// follows the netlink header).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void onMessage(std::uint16_t type, ByteView payload) = 0;
  // The dump starts over from its first message: forget what came so far.
  virtual void restart() = 0;
};

// Checks the datagrams of one dump reply as they arrive and hands their
// messages to the sink. Every message up to NLMSG_DONE must carry sequence 1
// and our port id; NLMSG_ERROR, an NLMSG_DONE with a negative error, or broken
// framing fails the dump. Datagrams from any sender but the kernel are dropped
// unread.
class DumpAssembler {
 public:
  enum class Progress { NeedMore, Done, Failed };

  // missingDeviceIsEnd: the request asked the kernel to filter by interface,
  // and an interface that has vanished (ENODEV in NLMSG_DONE) is no failure.
  DumpAssembler(std::uint32_t portId, MessageSink& sink, bool missingDeviceIsEnd = false)
      : portId_(portId), sink_(sink), missingDeviceIsEnd_(missingDeviceIsEnd) {}

  // senderPortId is the nl_pid the datagram came from; the kernel's is 0.
  Progress add(ByteView datagram, std::uint32_t senderPortId);
  const Failure& failure() const { return failure_; }

 private:
  std::uint32_t portId_;
  MessageSink& sink_;
  bool missingDeviceIsEnd_;
  Failure failure_;  // empty until the dump fails
};

// Builds records from the messages of a dump as they arrive, keeping the
// records and not the messages. The first malformed message stops the
// building; its failure counts only if the exchange itself succeeds, just as
// if the whole reply had been read before any record was built.
template <typename Record>
class RecordBuilder : public MessageSink {
 public:
  void restart() override {
    records_.clear();
    malformed_ = false;
  }
  // The records, or the failure of a malformed attribute.
  Result<std::vector<Record>> result() && {
    if (malformed_) return routeFailure(kStepAttributes, EINVAL);
    return std::move(records_);
  }

 protected:
  bool building() const { return !malformed_; }
  void keep(Record record) { records_.push_back(std::move(record)); }
  void markMalformed() {
    malformed_ = true;
    records_.clear();
  }

 private:
  std::vector<Record> records_;
  bool malformed_ = false;
};

// The interfaces of a link dump.
class LinkRecords : public RecordBuilder<NetInterface> {
 public:
  void onMessage(std::uint16_t type, ByteView payload) override;
};

// The addresses of one interface in an address dump.
class AddressRecords : public RecordBuilder<InterfaceAddress> {
 public:
  explicit AddressRecords(std::int32_t interfaceIndex) : interfaceIndex_(interfaceIndex) {}
  void onMessage(std::uint16_t type, ByteView payload) override;

 private:
  std::int32_t interfaceIndex_;
};

// One dump exchange: sends the request and feeds each datagram of the reply,
// as it arrives, through a DumpAssembler into the sink. Returns the
// exchange's failure, or nothing when the reply ended well.
class RouteDumper {
 public:
  virtual ~RouteDumper() = default;
  virtual std::optional<Failure> dumpLinks(MessageSink& sink) = 0;
  // May hand over addresses of other interfaces too; AddressRecords keeps the
  // index's.
  virtual std::optional<Failure> dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink) = 0;
};

// The real exchange: a NETLINK_ROUTE socket per dump, closed on every way out,
// each datagram read by one recv.
class KernelRouteDumper : public RouteDumper {
 public:
  // The kernel makes dump datagrams as large as the largest receive buffer it
  // has seen on the socket, up to about 32 KiB; fewer, larger datagrams mean
  // fewer system calls. Datagrams up to this size land in a buffer on the
  // exchange's stack, the same memory for every dump of the run.
  static constexpr std::size_t kDefaultBufferSize = std::size_t{32} * 1024;

  // bufferSize: how much of a datagram a receive takes at first. A datagram
  // that does not fit is never parsed: the dump is made again with room for it.
  explicit KernelRouteDumper(std::size_t bufferSize = kDefaultBufferSize);

  std::optional<Failure> dumpLinks(MessageSink& sink) override;
  std::optional<Failure> dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink) override;

  // Sees every datagram as received, before it is checked; for tools that
  // capture real replies.
  std::function<void(ByteView datagram)> datagramObserver;

 private:
  std::optional<Failure> dump(ByteView request, ByteView filteredRequest, MessageSink& sink);

  std::size_t receiveLength_;
  // Only for datagrams larger than the stack buffer; kept for the run once
  // it is needed.
  std::vector<std::uint8_t> largeBuffer_;
};

// Every link of the host in the kernel's order, or a failure.
Result<std::vector<NetInterface>> listInterfaces(RouteDumper& dumper);
Result<std::vector<NetInterface>> listInterfaces();

// Every address of one interface, IPv4 and IPv6, in the kernel's order, or a
// failure. An interface that has gone meanwhile has no addresses.
Result<std::vector<InterfaceAddress>> listAddresses(RouteDumper& dumper, const NetInterface& iface);
Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface);

// Feeds the datagrams of a crafted or captured reply, each as if from the
// kernel, through a DumpAssembler into the sink: the checks of a real
// exchange, without a kernel. A reply that ends before NLMSG_DONE is
// incomplete and fails like a broken one.
std::optional<Failure> replayDump(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                                  bool missingDeviceIsEnd = false);

// The records of a crafted or captured reply, replayed as above.
Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId);
Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd = false);

// "00:1a:2b:3c:4d:5e"; empty for an empty address.
std::string hardwareAddressText(ByteView address);

// A 4-byte address, or a 16-byte one in the IPv4-mapped form.
bool isIPv4(ByteView ip);

// "192.168.1.10/24" for an address that passes isIPv4: the address as given
// (host bits kept) and the one bits of the mask's last four bytes.
std::string cidrText(const InterfaceAddress& address);

}  // namespace ifreport
