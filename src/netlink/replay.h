// Crafted or captured replies through the checks and the record builders,
// without a kernel: for the tests, the fuzzers, the micro-benchmarks and the
// capture tool. Built as a library of its own, which the program does not
// link.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "checker.h"
#include "readings.h"

namespace ifreport {

// A dump reply as a kernel sends it: its datagrams in order, the last one
// holding NLMSG_DONE.
using DumpReply = std::vector<Bytes>;

// Feeds the datagrams of a reply, each as if from the kernel, through a
// ReplyChecker into the sink: one reading as a real exchange makes it. A
// reply that ends before NLMSG_DONE is incomplete and fails like a broken
// one.
ReadingOutcome replayReading(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                             bool missingDeviceIsEnd = false, bool filtered = false);

// One reply replayed as above, as the only reading there is: a reply the
// kernel marked as interrupted fails with EAGAIN, for it is not the whole
// list.
std::optional<Failure> replayDump(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                                  bool missingDeviceIsEnd = false);

// The records of a reply, replayed as above.
Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId);
Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd = false);

}  // namespace ifreport
