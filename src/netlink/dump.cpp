// Checking the datagrams of one dump reply and handing on their messages.
#include <cerrno>

#include "framing.h"

namespace ifreport {

DumpAssembler::Progress DumpAssembler::add(ByteView datagram, std::uint32_t senderPortId) {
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
  DumpAssembler assembler(portId, sink, missingDeviceIsEnd);
  for (const Bytes& datagram : reply) {
    switch (assembler.add(datagram, /*senderPortId=*/0)) {
      case DumpAssembler::Progress::NeedMore:
        break;
      case DumpAssembler::Progress::Done:
        return std::nullopt;
      case DumpAssembler::Progress::Failed:
        return assembler.failure();
    }
  }
  return routeFailure(kStepExchange, EINVAL);
}

Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply, std::uint32_t portId) {
  LinkRecords records;
  if (auto failure = replayDump(reply, portId, records)) return *std::move(failure);
  return std::move(records).result();
}

Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply, std::uint32_t portId,
                                                       std::int32_t interfaceIndex,
                                                       bool missingDeviceIsEnd) {
  AddressRecords records(interfaceIndex);
  if (auto failure = replayDump(reply, portId, records, missingDeviceIsEnd)) {
    return *std::move(failure);
  }
  return std::move(records).result();
}

}  // namespace ifreport
