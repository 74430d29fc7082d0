// Checking the datagrams of one dump reply and handing on their messages.
#include "checker.h"

#include "failure.h"
#include "framing.h"

namespace ifreport {

ReplyChecker::Progress ReplyChecker::check(ByteView datagram, std::uint32_t senderPortId) {
  if (failure_) return Progress::Failed;
  if (interrupted_) return Progress::Interrupted;
  // Only the kernel (port 0) answers our dump; anyone else's datagram is not
  // part of the reply, whatever its headers claim.
  if (senderPortId != 0) return Progress::NeedMore;

  bool done = false;
  bool rejected = datagram.size() < sizeof(nlmsghdr);
  bool filled = false;
  const bool framed = framing::forEachMessage(datagram, [&](const framing::Message& message) {
    if (message.header.nlmsg_seq != sequence_ || message.header.nlmsg_pid != portId_) {
      rejected = true;
      return false;
    }
    // The kernel marks the first message it fills after the list changed
    // under the dump, NLMSG_DONE included: what came so far may miss
    // entries or repeat them. Nothing more of this reading counts.
    if ((message.header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
      interrupted_ = true;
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
    filled = true;
    return true;
  });
  if (!framed || rejected) {
    failure_ = routeFailure(kStepExchange, EINVAL);
    return Progress::Failed;
  }
  filledDatagrams_ += filled ? 1 : 0;
  if (interrupted_) return Progress::Interrupted;
  return done ? Progress::Done : Progress::NeedMore;
}

}  // namespace ifreport
