// The dump exchange with the kernel over a NETLINK_ROUTE socket.
#include "exchange.h"

#include <linux/if_link.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "failure.h"
#include "framing.h"
#include "readings.h"

namespace ifreport {

namespace {

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

Failure systemFailure() {
  return routeFailure(kStepExchange, errno);
}

nlmsghdr dumpHeader(std::uint16_t type, std::size_t payloadLength, std::uint32_t sequence = 1) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(payloadLength);
  header.nlmsg_type = type;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header.nlmsg_seq = sequence;
  return header;
}

// The requests are built on the stack and sent as the first nlmsg_len bytes
// of their structs.
template <typename Request>
ByteView requestBytes(const Request& request) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(&request), request.header.nlmsg_len);
}

// An rtgenmsg dump request: the netlink header and one family byte.
struct GenericDumpRequest {
  nlmsghdr header;
  rtgenmsg family;
};

GenericDumpRequest genericDumpRequest(std::uint16_t type) {
  GenericDumpRequest request{};
  request.header = dumpHeader(type, sizeof(rtgenmsg));
  request.family.rtgen_family = AF_UNSPEC;
  return request;
}

// An address dump request for one interface and one family, for a strictly
// checking socket: a zeroed address header whose only filters are these.
struct AddressDumpRequest {
  nlmsghdr header;
  ifaddrmsg address;
};

AddressDumpRequest addressDumpRequest(std::int32_t interfaceIndex, std::uint8_t family,
                                      std::uint32_t sequence) {
  AddressDumpRequest request{};
  request.header = dumpHeader(RTM_GETADDR, sizeof(ifaddrmsg), sequence);
  request.address.ifa_family = family;
  request.address.ifa_index = static_cast<std::uint32_t>(interfaceIndex);
  return request;
}

// A link dump request: the link header and IFLA_EXT_MASK. Any non-zero mask
// makes the kernel size every dump datagram for the largest link; without it
// the first datagram is about a page, and a first link larger than that ends
// the dump at once, with nothing in it and no error. RTEXT_FILTER_SKIP_STATS
// also leaves out the IPv6 per-protocol counters in IFLA_AF_SPEC, which
// shortens every link message; IFLA_STATS and IFLA_STATS64 are still sent.
struct LinkDumpRequest {
  nlmsghdr header;
  ifinfomsg link;
  rtattr maskHeader;
  std::uint32_t mask;
};
static_assert(sizeof(LinkDumpRequest) == NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(4));

LinkDumpRequest linkDumpRequest() {
  LinkDumpRequest request{};
  request.header = dumpHeader(RTM_GETLINK, sizeof(ifinfomsg) + RTA_LENGTH(4));
  request.link.ifi_family = AF_UNSPEC;
  request.maskHeader.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  request.maskHeader.rta_type = IFLA_EXT_MASK;
  request.mask = RTEXT_FILTER_SKIP_STATS;
  return request;
}

// Every datagram of every dump lands here unless it needs more room: in
// static storage, not on the stack, so that a process with a small stack
// limit still lists, and of a size known where recvfrom is called, so that
// the fortified recvfrom checks every receive against it. Zero-filled pages
// the kernel maps as they are first written.
std::array<std::uint8_t, Exchange::kDefaultBufferSize> receiveBuffer;

// Hands on only the messages of one address family. A kernel without a
// family's own dump (IPv6 disabled at boot) answers its request with the
// dump of every family, whose other messages must not count twice. A payload
// too short to tell is handed on, for the records to find it malformed.
class OneFamily : public MessageSink {
 public:
  OneFamily(MessageSink& sink, std::uint8_t family) : sink_(sink), family_(family) {}
  void onMessage(std::uint16_t type, ByteView payload) override {
    const std::optional<std::uint8_t> family = framing::leading<std::uint8_t>(payload);
    if (family && *family != family_) return;
    sink_.onMessage(type, payload);
  }
  void restart() override { sink_.restart(); }

 private:
  MessageSink& sink_;
  std::uint8_t family_;
};

// One reading, or the length of the datagram that cut it short.
struct Attempt {
  ReadingOutcome outcome;
  std::size_t cutLength = 0;  // not 0: a datagram longer than the receive length
};

// Receives the reply to one request, one recv per datagram, and hands each
// datagram to the checker: nothing once the reply ended at NLMSG_DONE, else
// how the reading ended. MSG_TRUNC makes recv return a datagram's real
// length, so a cut one is known and is never handed on. Each receive takes
// receiveLength bytes at most: into receiveBuffer when that is enough, else
// into largeBuffer.
std::optional<Attempt> receiveReply(int fd, ReplyChecker& checker, std::size_t receiveLength,
                                    std::span<std::uint8_t> largeBuffer,
                                    const std::function<ByteView(ByteView)>& hook) {
  // The caller hands over a large buffer whenever receiveLength is more than
  // receiveBuffer holds; the fortified recvfrom checks that at every receive.
  const bool inStatic = largeBuffer.empty();
  std::uint8_t* const buffer = inStatic ? receiveBuffer.data() : largeBuffer.data();
  while (true) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = inStatic
                                 ? recvfrom(fd, receiveBuffer.data(), receiveLength, MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength)
                                 : recvfrom(fd, largeBuffer.data(), largeBuffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) return Attempt{ReadingOutcome::failed(systemFailure())};
    const auto length = static_cast<std::size_t>(received);
    if (length > receiveLength) return Attempt{ReadingOutcome::interrupted(), length};
    ByteView datagram(buffer, length);
    if (hook) datagram = hook(datagram);

    switch (checker.check(datagram, sender.nl_pid)) {
      case ReplyChecker::Progress::NeedMore:
        break;
      case ReplyChecker::Progress::Done:
        return std::nullopt;
      case ReplyChecker::Progress::Interrupted:
        return Attempt{ReadingOutcome::interrupted()};
      case ReplyChecker::Progress::Failed:
        return Attempt{ReadingOutcome::failed(*checker.failure())};
    }
  }
}

// Sends the requests of one reading, one after the other on one socket, and
// feeds each reply into the sink.
//
// filtered, when not empty, is sent instead of plain if the socket accepts
// strict checking (NETLINK_GET_STRICT_CHK, Linux 4.20 on): the kernel then
// honours the filter fields of their headers. Older kernels refuse the
// option and get the plain requests; the records come out the same.
Attempt readDump(std::span<const Exchange::Request> plain,
                 std::span<const Exchange::Request> filteredRequests, std::size_t receiveLength,
                 std::span<std::uint8_t> largeBuffer, MessageSink& sink,
                 const std::function<ByteView(ByteView)>& hook) {
  auto failed = [] { return Attempt{ReadingOutcome::failed(systemFailure())}; };
  NetlinkSocket sock;
  if (sock.fd() < 0) return failed();

  const int on = 1;
  const bool filtered =
      !filteredRequests.empty() &&
      setsockopt(sock.fd(), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;

  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) < 0) {
    return failed();
  }
  socklen_t localLength = sizeof(local);
  if (getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &localLength) < 0) {
    return failed();
  }

  std::size_t filled = 0;
  for (const Exchange::Request& request : filtered ? filteredRequests : plain) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(sock.fd(), request.bytes.data(), request.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
      return failed();
    }
    OneFamily oneFamily(sink, request.family);
    MessageSink& into = request.family == AF_UNSPEC ? sink : static_cast<MessageSink&>(oneFamily);
    // A filtered dump for an interface that has gone ends with ENODEV: no
    // addresses, not a failure. The kernel sends it for no other dump.
    ReplyChecker checker(local.nl_pid, into, /*missingDeviceIsEnd=*/filtered, request.sequence);
    if (std::optional<Attempt> ended =
            receiveReply(sock.fd(), checker, receiveLength, largeBuffer, hook)) {
      return std::move(*ended);
    }
    filled = std::max(filled, checker.filledDatagrams());
  }
  return Attempt{ReadingOutcome::whole(filled, filtered)};
}

// The messages of a plain reading, kept as they arrive and handed to the
// sink once the reading is whole. The kernel fills each datagram of a dump
// when the one before it has been received, so the time spent on a datagram
// is time in which the list can change; copying its messages takes far less
// of it than building records from them, on a slow or busy machine too.
class HeldMessages : public MessageSink {
 public:
  void onMessage(std::uint16_t type, ByteView payload) override {
    messages_.push_back({type, bytes_.size(), payload.size()});
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  }
  void restart() override {
    messages_.clear();
    bytes_.clear();
  }
  void handTo(MessageSink& sink) const {
    sink.restart();
    for (const Held& message : messages_)
      sink.onMessage(message.type, ByteView(bytes_).subspan(message.offset, message.length));
  }

 private:
  struct Held {
    std::uint16_t type;
    // cppcheck-suppress unusedStructMember ; read in handTo
    std::size_t offset;
    // cppcheck-suppress unusedStructMember ; read in handTo
    std::size_t length;
  };
  std::vector<Held> messages_;
  Bytes bytes_;
};

}  // namespace

Exchange::Exchange(std::size_t bufferSize) : receiveLength_(std::max<std::size_t>(bufferSize, 1)) {
  if (receiveLength_ > kDefaultBufferSize) largeBuffer_.resize(receiveLength_);
}

std::optional<Failure> Exchange::dump(std::span<const Request> plain,
                                      std::span<const Request> filtered, MessageSink& sink) {
  // The plain dump of every address is made only for a list that spans
  // several datagrams, on a host where it may be changing: its messages are
  // held until it has ended.
  HeldMessages held;
  return readUntilWhole(sink, [&](bool mayFilter) {
    const bool holding = !mayFilter && !filtered.empty();
    MessageSink& into = holding ? static_cast<MessageSink&>(held) : sink;
    while (true) {
      Attempt attempt = readDump(plain, mayFilter ? filtered : std::span<const Request>(),
                                 receiveLength_, largeBuffer_, into, datagramHook);
      if (attempt.cutLength == 0) {
        if (holding && attempt.outcome.end == ReadingOutcome::End::Whole) held.handTo(sink);
        held.restart();
        return std::move(attempt.outcome);
      }
      // The cut datagram is gone, so the reading is made again from its
      // start with room for it. The kernel sizes later datagrams by the
      // largest buffer it has seen or by the dump's own minimum, whichever is
      // larger; doubling keeps these attempts few.
      // The buffer grows first, so that a failed allocation leaves the
      // exchange as it was.
      const std::size_t longer = std::max(attempt.cutLength, 2 * receiveLength_);
      if (longer > kDefaultBufferSize) largeBuffer_.resize(longer);
      receiveLength_ = longer;
      into.restart();
    }
  });
}

std::optional<Failure> Exchange::dumpLinks(MessageSink& sink) {
  const LinkDumpRequest request = linkDumpRequest();
  const Request plain[] = {{requestBytes(request), 1, AF_UNSPEC}};
  return dump(plain, {}, sink);
}

// Each family's address dump, asked for one after the other, runs without
// the kernel's routing lock where the kernel allows it; the dump of every
// family at once (AF_UNSPEC) takes the lock on every kernel. The plain dump
// is that one, and is made only for a list that spans several datagrams,
// which the lock makes sound to read.
std::optional<Failure> Exchange::dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink) {
  const GenericDumpRequest every = genericDumpRequest(RTM_GETADDR);
  const AddressDumpRequest ipv4 = addressDumpRequest(interfaceIndex, AF_INET, 1);
  const AddressDumpRequest ipv6 = addressDumpRequest(interfaceIndex, AF_INET6, 2);
  const Request plain[] = {{requestBytes(every), 1, AF_UNSPEC}};
  const Request filtered[] = {{requestBytes(ipv4), 1, AF_INET}, {requestBytes(ipv6), 2, AF_INET6}};
  return dump(plain, filtered, sink);
}

std::optional<Failure> Exchange::dumpEveryAddress(MessageSink& sink) {
  const GenericDumpRequest every = genericDumpRequest(RTM_GETADDR);
  const Request plain[] = {{requestBytes(every), 1, AF_UNSPEC}};
  return dump(plain, {}, sink);
}

}  // namespace ifreport
