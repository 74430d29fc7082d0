// Crafted or captured replies through the checks and the record builders.
#include "replay.h"

#include <cerrno>

#include "failure.h"
#include "records.h"

namespace ifreport {

// Runs a recorded reply through the same checker and sink types for links and addresses. Both
// parse functions hand their record builder to replayDump, which reduces the outcome of one
// replayReading to an optional failure; the builder then combines that with what it collected. The
// sink is filled while datagrams are still being checked, so it can hold records even when the
// reading fails.
ReadingOutcome replayReading(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                             bool missingDeviceIsEnd, bool filtered) {
  ReplyChecker checker(portId, sink, missingDeviceIsEnd);
  for (const Bytes& datagram : reply) {
    switch (checker.check(datagram, /*senderPortId=*/0)) {
      case ReplyChecker::Progress::NeedMore:
        break;
      case ReplyChecker::Progress::Done:
        // Datagrams after the finishing one are not looked at; filtered is only passed on to the
        // outcome and changes no check.
        return ReadingOutcome::whole(checker.filledDatagrams(), filtered);
      case ReplyChecker::Progress::Interrupted:
        return ReadingOutcome::interrupted();
      case ReplyChecker::Progress::Failed:
        return ReadingOutcome::failed(*checker.failure());
    }
  }
  // Reached when the reply is empty or every datagram asked for more.
  return ReadingOutcome::failed(routeFailure(kStepExchange, EINVAL));
}

std::optional<Failure> replayDump(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                                  bool missingDeviceIsEnd) {
  ReadingOutcome outcome = replayReading(reply, portId, sink, missingDeviceIsEnd);
  switch (outcome.end) {
    case ReadingOutcome::End::Whole:
      return std::nullopt;
    case ReadingOutcome::End::Interrupted:
      return routeFailure(kStepExchange, EAGAIN);
    case ReadingOutcome::End::Failed:
      break;
  }
  // Only Failed gets here. A member of a local is not moved implicitly, hence the std::move.
  return std::move(outcome.failure);
}

Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId) {
  LinkRecords records;
  std::optional<Failure> failure = replayDump(reply, portId, records);
  // With a malformed attribute in the first datagram and no end to the reply, the caller gets the
  // kStepExchange failure, not the kStepAttributes one.
  return std::move(records).resultAfter(std::move(failure));
}

Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd) {
  // The checker is not told the index, so choosing this interface's addresses is left to the
  // builder.
  AddressRecords records(interfaceIndex);
  std::optional<Failure> failure = replayDump(reply, portId, records, missingDeviceIsEnd);
  return std::move(records).resultAfter(std::move(failure));
}

}  // namespace ifreport
