// Checking and joining the datagrams of one dump reply.
#include <cerrno>

#include "framing.h"

namespace ifreport {

DumpAssembler::Progress DumpAssembler::add(Bytes datagram, std::uint32_t senderPortId) {
  if (!failure_.text.empty()) return Progress::Failed;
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
      // what came before it is not the whole list.
      if (message.payload.size() >= sizeof(std::int32_t)) {
        const auto error = framing::readAt<std::int32_t>(message.payload);
        if (error < 0 && !(missingDeviceIsEnd_ && error == -ENODEV)) rejected = true;
      }
      done = true;
      return false;
    }
    if (message.header.nlmsg_type == NLMSG_ERROR) {
      rejected = true;
      return false;
    }
    return true;
  });
  if (!framed || rejected) {
    failure_ = routeFailure(kStepExchange, EINVAL);
    reply_.clear();
    return Progress::Failed;
  }
  reply_.push_back(std::move(datagram));
  return done ? Progress::Done : Progress::NeedMore;
}

}  // namespace ifreport
