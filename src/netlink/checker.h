// Inside netlink/: the checks of one dump reply's datagrams, and the sink
// that takes their messages.
#pragma once

#include <cstdint>
#include <optional>

#include "netlink.h"

namespace ifreport {

// Takes the messages of one dump reply in order, as their datagrams arrive:
// every message before NLMSG_DONE, with its type and its payload (what
// follows the netlink header).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void onMessage(std::uint16_t type, ByteView payload) = 0;
  // The dump starts over from its first message: forget what came so far.
  virtual void restart() = 0;
  // What came holds twice an entry that the kernel's list holds at most
  // once: the dump resumed a datagram at a shifted position.
  virtual bool repeatsAnEntry() const { return false; }
};

// Checks the datagrams of one dump reply as they arrive and hands their
// messages to the sink. Every message up to NLMSG_DONE must carry the
// request's sequence number and our port id; NLMSG_ERROR, an NLMSG_DONE with
// a negative error, or broken framing fails the dump. A message the kernel
// marks NLM_F_DUMP_INTR ends the reading as interrupted: the list changed
// while it was being dumped. Datagrams from any sender but the kernel are
// dropped unread.
class ReplyChecker {
 public:
  enum class Progress { NeedMore, Done, Interrupted, Failed };

  // missingDeviceIsEnd: the request asked the kernel to filter by interface,
  // and an interface that has vanished (ENODEV in NLMSG_DONE) is no failure.
  ReplyChecker(std::uint32_t portId, MessageSink& sink, bool missingDeviceIsEnd = false,
               std::uint32_t sequence = 1)
      : portId_(portId),
        sequence_(sequence),
        sink_(sink),
        missingDeviceIsEnd_(missingDeviceIsEnd) {}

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
  std::uint32_t sequence_;
  MessageSink& sink_;
  bool missingDeviceIsEnd_;
  std::optional<Failure> failure_;
  bool interrupted_ = false;
  std::size_t filledDatagrams_ = 0;
};

}  // namespace ifreport
