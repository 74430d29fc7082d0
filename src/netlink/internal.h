// Inside netlink/: the dump exchange with the kernel, the checks of its
// replies and the record builders. Included by netlink/ itself and by what
// works on raw replies: the tests, the fuzzers, the micro-benchmarks and the
// tool that captures real replies for them.
//
// One dump, from the kernel to the records:
//
//   Exchange      a NETLINK_ROUTE socket, the request, then one receive per
//                 datagram of the reply, each handed to
//   ReplyChecker  which checks it (sender, sequence, port id, framing,
//                 NLMSG_ERROR, NLMSG_DONE, the kernel's mark of an
//                 interrupted dump) and hands its messages to
//   MessageSink   LinkRecords or AddressRecords, which keep the records.
//
// readUntilWhole decides, reading after reading, when a dump can be taken
// as the whole list. replayDump and replayReading put crafted or captured
// datagrams where the kernel's would be, so everything from the checker on
// is tested without a kernel.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string_view>

#include "netlink.h"

namespace ifreport {

// A dump reply as a kernel sends it: its datagrams in order, the last one
// holding NLMSG_DONE.
using DumpReply = std::vector<Bytes>;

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
// framing fails the dump. A message the kernel marks NLM_F_DUMP_INTR ends the
// reading as interrupted: the list changed while it was being dumped.
// Datagrams from any sender but the kernel are dropped unread.
class ReplyChecker {
 public:
  enum class Progress { NeedMore, Done, Interrupted, Failed };

  // missingDeviceIsEnd: the request asked the kernel to filter by interface,
  // and an interface that has vanished (ENODEV in NLMSG_DONE) is no failure.
  ReplyChecker(std::uint32_t portId, MessageSink& sink, bool missingDeviceIsEnd = false)
      : portId_(portId), sink_(sink), missingDeviceIsEnd_(missingDeviceIsEnd) {}

  // senderPortId is the nl_pid the datagram came from; the kernel's is 0.
  // Once the dump has failed, every later datagram is refused unread.
  Progress check(ByteView datagram, std::uint32_t senderPortId);
  // The dump's failure once check has found one; nothing before.
  const std::optional<Failure>& failure() const { return failure_; }
  // How many of the kernel's datagrams held messages of the list, NLMSG_DONE
  // aside: the kernel fills each one in a single pass over the list.
  std::size_t filledDatagrams() const { return filledDatagrams_; }

 private:
  std::uint32_t portId_;
  MessageSink& sink_;
  bool missingDeviceIsEnd_;
  std::optional<Failure> failure_;
  bool interrupted_ = false;
  std::size_t filledDatagrams_ = 0;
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
  // What the dump gives: the exchange's failure if it had one, else the
  // records, or the failure of a malformed attribute.
  Result<std::vector<Record>> resultAfter(std::optional<Failure> exchangeFailure) && {
    if (exchangeFailure) return *std::move(exchangeFailure);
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

// How one reading of a dump ended.
struct ReadingOutcome {
  enum class End {
    Whole,        // at NLMSG_DONE, unmarked
    Interrupted,  // at a message the kernel marked NLM_F_DUMP_INTR
    Cut,          // at a datagram longer than the receive length
    Failed,       // at a failure of the exchange
  };
  End end = End::Failed;
  std::optional<Failure> failure;   // Failed
  std::size_t cutLength = 0;        // Cut: the datagram's real length
  std::size_t filledDatagrams = 0;  // Whole: see ReplyChecker::filledDatagrams
  // Whole: the kernel marks this kind of dump when the list changes under
  // it; it does not mark a dump filtered by interface.
  bool marked = true;

  static ReadingOutcome whole(std::size_t filledDatagrams, bool marked) {
    ReadingOutcome outcome;
    outcome.end = End::Whole;
    outcome.filledDatagrams = filledDatagrams;
    outcome.marked = marked;
    return outcome;
  }
  static ReadingOutcome interrupted() {
    ReadingOutcome outcome;
    outcome.end = End::Interrupted;
    return outcome;
  }
  static ReadingOutcome cut(std::size_t length) {
    ReadingOutcome outcome;
    outcome.end = End::Cut;
    outcome.cutLength = length;
    return outcome;
  }
  static ReadingOutcome failed(Failure failure) {
    ReadingOutcome outcome;
    outcome.failure = std::move(failure);
    return outcome;
  }
};

// At most this many readings of one dump.
inline constexpr int kMaxReadings = 16;

// Reads one dump until a reading can be taken as the whole list, and
// returns the exchange's failure, or nothing when the sink holds that list.
// readOnce(mayFilter) makes one reading into the sink, filtered by interface
// if mayFilter and the kernel can, and never ends at a cut datagram.
//
// The kernel resumes each datagram of a dump at a position in the list, so
// an entry added or removed before that position between two datagrams
// shifts the rest: one entry is repeated, or one skipped. Within one
// datagram that cannot happen, and over several the kernel marks a dump it
// saw the list change under, but not a filtered one. So a reading marked as
// interrupted is made again, and a filtered list that spans several
// datagrams is read again as the plain dump, which the kernel marks. After
// kMaxReadings readings and none to take, it fails with EAGAIN: the host
// keeps changing.
std::optional<Failure> readUntilWhole(
    MessageSink& sink, const std::function<ReadingOutcome(bool mayFilter)>& readOnce);

// The dump exchange with the kernel: a NETLINK_ROUTE socket per dump, closed
// on every way out, and one receive per datagram of the reply, each checked
// by a ReplyChecker that feeds the sink. Returns the exchange's failure, or
// nothing when the reply ended well.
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
  // May hand over addresses of other interfaces too; AddressRecords keeps the
  // index's.
  std::optional<Failure> dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink);

  // Sees every datagram as received, before it is checked: how the capture
  // tool records real replies for replayDump.
  std::function<void(ByteView datagram)> datagramObserver;

 private:
  std::optional<Failure> dump(ByteView request, ByteView filteredRequest, MessageSink& sink);

  std::size_t receiveLength_;
  // Only for datagrams larger than the static buffer; kept for the run once
  // it is needed.
  std::vector<std::uint8_t> largeBuffer_;
};

// The two listings over a given exchange.
Result<std::vector<NetInterface>> listInterfaces(Exchange& exchange);
Result<std::vector<InterfaceAddress>> listAddresses(Exchange& exchange, const NetInterface& iface);

// Feeds the datagrams of a crafted or captured reply, each as if from the
// kernel, through a ReplyChecker into the sink: one reading as a real
// exchange makes it, without a kernel. A reply that ends before NLMSG_DONE
// is incomplete and fails like a broken one.
ReadingOutcome replayReading(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                             bool missingDeviceIsEnd = false, bool marked = true);

// One reply replayed as above, as the only reading there is: a reply the
// kernel marked as interrupted fails with EAGAIN, for it is not the whole
// list.
std::optional<Failure> replayDump(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                                  bool missingDeviceIsEnd = false);

// The records of a crafted or captured reply, replayed as above.
Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId);
Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd = false);

}  // namespace ifreport
