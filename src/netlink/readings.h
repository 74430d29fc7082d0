// Inside netlink/: when a dump is taken as the whole list. This is the one
// place that decides it; docs/design.md says why, kernel by kernel.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "checker.h"

namespace ifreport {

// How one reading of a dump ended.
struct ReadingOutcome {
  enum class End {
    Whole,        // at NLMSG_DONE, unmarked
    Interrupted,  // at a message the kernel marked NLM_F_DUMP_INTR
    Failed,       // at a failure of the exchange
  };
  End end = End::Failed;
  std::optional<Failure> failure;  // Failed
  // Whole: the most datagrams that one list of the reading filled (see
  // ReplyChecker::filledDatagrams).
  std::size_t filledDatagrams = 0;
  // Whole: the kernel filtered the dump by interface, and so never marked
  // it; else it was the plain dump, made under the kernel's routing lock.
  bool filtered = false;

  static ReadingOutcome whole(std::size_t filledDatagrams, bool filtered) {
    ReadingOutcome outcome;
    outcome.end = End::Whole;
    outcome.filledDatagrams = filledDatagrams;
    outcome.filtered = filtered;
    return outcome;
  }
  static ReadingOutcome interrupted() {
    ReadingOutcome outcome;
    outcome.end = End::Interrupted;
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
// readOnce(mayFilter) makes one whole reading into the sink (the exchange
// makes one again itself when a datagram did not fit its buffer), filtered
// by interface if mayFilter and the kernel can.
//
// The kernel fills a dump one datagram at a time and resumes each at a
// position in its list, so an entry added or removed before that position
// between two datagrams shifts the rest: one entry is repeated, or one
// skipped. Within one datagram that cannot happen: it is one pass over the
// list, under the lock or as a lockless (RCU) walk, which meets every entry
// that stays exactly once. So a filtered reading in one datagram per list is
// taken. One over several is read again as the plain dump, which runs under
// the kernel's routing lock (RTNL) on every kernel: every IPv4 change and
// every IPv6 removal then marks it, and an IPv6 address added (whose mark
// comes later, from other work) shows as a repeat. A marked reading, or one
// that repeats an entry, is made again. After kMaxReadings readings and none
// to take, it fails with EAGAIN: the host keeps changing.
std::optional<Failure> readUntilWhole(
    MessageSink& sink, const std::function<ReadingOutcome(bool mayFilter)>& readOnce);

}  // namespace ifreport
