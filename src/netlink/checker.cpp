// Checking the datagrams of one dump reply and handing on their messages.
#include "framing.h"

namespace ifreport {

ReplyChecker::Progress ReplyChecker::check(ByteView datagram, std::uint32_t senderPortId) {
  if (failure_) return Progress::Failed;
  // Only the kernel (port 0) answers our dump; anyone else's datagram is not
  // part of the reply, whatever its headers claim.
  if (senderPortId != 0) return Progress::NeedMore;

  bool done = false;
  bool rejected = datagram.size() < sizeof(nlmsghdr);
  const bool framed = framing::forEachMessage(datagram, [&](const framing::Message& message) {
    if (message.header.nlmsg_seq != 1 || message.header.nlmsg_pid != portId_) {
      rejected = true;
      return false;
    }
    if (message.header.nlmsg_type == NLMSG_DONE) {
      // A dump the kernel could not finish ends with a negative error here;
      // what came before it is not the whole list. A shorter payload is the
      // normal end.
      if (const auto error = framing::leading<std::int32_t>(message.payload)) {
        if (*error < 0 && !(missingDeviceIsEnd_ && *error == -ENODEV)) rejected = true;
      }
      done = true;
      return false;
    }
    if (message.header.nlmsg_type == NLMSG_ERROR) {
      rejected = true;
      return false;
    }
    // Messages before a fault later in the same datagram reach the sink too;
    // the fault fails the dump, so nothing built from them is ever used.
    sink_.onMessage(message.header.nlmsg_type, message.payload);
    return true;
  });
  if (!framed || rejected) {
    failure_ = routeFailure(kStepExchange, EINVAL);
    return Progress::Failed;
  }
  return done ? Progress::Done : Progress::NeedMore;
}

std::optional<Failure> replayDump(const DumpReply& reply, std::uint32_t portId, MessageSink& sink,
                                  bool missingDeviceIsEnd) {
  ReplyChecker checker(portId, sink, missingDeviceIsEnd);
  for (const Bytes& datagram : reply) {
    switch (checker.check(datagram, /*senderPortId=*/0)) {
      case ReplyChecker::Progress::NeedMore:
        break;
      case ReplyChecker::Progress::Done:
        return std::nullopt;
      case ReplyChecker::Progress::Failed:
        return checker.failure();
    }
  }
  return routeFailure(kStepExchange, EINVAL);
}

}  // namespace ifreport
