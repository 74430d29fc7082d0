// The dump exchange with the kernel over a NETLINK_ROUTE socket.
#include <linux/if_link.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <variant>

#include "framing.h"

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

nlmsghdr dumpHeader(std::uint16_t type, std::size_t payloadLength) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(payloadLength);
  header.nlmsg_type = type;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header.nlmsg_seq = 1;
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

// An address dump request for one interface, for a strictly checking socket:
// a zeroed address header whose only filter is the interface index.
struct AddressDumpRequest {
  nlmsghdr header;
  ifaddrmsg address;
};

AddressDumpRequest addressDumpRequest(std::int32_t interfaceIndex) {
  AddressDumpRequest request{};
  request.header = dumpHeader(RTM_GETADDR, sizeof(ifaddrmsg));
  request.address.ifa_family = AF_UNSPEC;
  request.address.ifa_index = static_cast<std::uint32_t>(interfaceIndex);
  return request;
}

// A link dump request: the link header and IFLA_EXT_MASK. Any non-zero mask
// makes the kernel size every dump datagram for the largest link; without it
// the first datagram is about a page, and a first link larger than that ends
// the dump at once, with nothing in it and no error. RTEXT_FILTER_SKIP_STATS
// also leaves out the IPv6 per-protocol counters in IFLA_AF_SPEC, which
// shortens every link message (docs/performance.md); IFLA_STATS and
// IFLA_STATS64 are still sent.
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

// A datagram longer than the receive length: it is never handed on, and it
// ends the attempt.
struct CutDatagram {
  // cppcheck-suppress unusedStructMember ; read through std::get_if
  std::size_t length;  // its real length
};

// How one attempt at a dump ended: with the exchange's failure, or none when
// the reply was read to its end; or at a cut datagram.
using Attempt = std::variant<std::optional<Failure>, CutDatagram>;

// Sends one dump request and feeds the reply, one recv per datagram, into the
// sink. MSG_TRUNC makes recv return a datagram's real length, so a cut one is
// known and is never handed on. Each receive takes receiveLength bytes at most:
// into the stack buffer when that is enough, else into largeBuffer.
//
// filteredRequest, when not empty, is sent instead of request if the socket
// accepts strict checking (NETLINK_GET_STRICT_CHK, Linux 4.20 on): the kernel
// then honours the filter fields of its header. Older kernels refuse the
// option and get the plain request; the records come out the same.
Attempt attemptDump(ByteView request, ByteView filteredRequest, std::size_t receiveLength,
                    std::span<std::uint8_t> largeBuffer, MessageSink& sink,
                    const std::function<void(ByteView)>& observer) {
  NetlinkSocket sock;
  if (sock.fd() < 0) return systemFailure();

  const int on = 1;
  const bool filtered =
      !filteredRequest.empty() &&
      setsockopt(sock.fd(), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
  const ByteView sent = filtered ? filteredRequest : request;

  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) < 0) {
    return systemFailure();
  }
  socklen_t localLength = sizeof(local);
  if (getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &localLength) < 0) {
    return systemFailure();
  }

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(sock.fd(), sent.data(), sent.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
             sizeof(kernel)) < 0) {
    return systemFailure();
  }

  // Left uninitialised: only the kernel writes into it. The caller hands over
  // a large buffer whenever receiveLength is more than this one holds; the
  // fortified recvfrom checks that at every receive, since its size is known
  // here.
  std::array<std::uint8_t, Exchange::kDefaultBufferSize> stackBuffer;
  const bool onStack = largeBuffer.empty();
  std::uint8_t* const buffer = onStack ? stackBuffer.data() : largeBuffer.data();

  // A filtered dump for an interface that has gone ends with ENODEV: no
  // addresses, not a failure.
  ReplyChecker checker(local.nl_pid, sink, /*missingDeviceIsEnd=*/filtered);
  while (true) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received =
        onStack ? recvfrom(sock.fd(), stackBuffer.data(), receiveLength, MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength)
                : recvfrom(sock.fd(), largeBuffer.data(), largeBuffer.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) return systemFailure();
    const auto length = static_cast<std::size_t>(received);
    if (length > receiveLength) return CutDatagram{length};
    const ByteView datagram(buffer, length);
    if (observer) observer(datagram);

    switch (checker.check(datagram, sender.nl_pid)) {
      case ReplyChecker::Progress::NeedMore:
        break;
      case ReplyChecker::Progress::Done:
        return std::nullopt;
      case ReplyChecker::Progress::Failed:
        return checker.failure();
    }
  }
}

}  // namespace

Exchange::Exchange(std::size_t bufferSize) : receiveLength_(std::max<std::size_t>(bufferSize, 1)) {
  if (receiveLength_ > kDefaultBufferSize) largeBuffer_.resize(receiveLength_);
}

std::optional<Failure> Exchange::dump(ByteView request, ByteView filteredRequest,
                                      MessageSink& sink) {
  while (true) {
    Attempt attempt =
        attemptDump(request, filteredRequest, receiveLength_, largeBuffer_, sink, datagramObserver);
    const auto* cut = std::get_if<CutDatagram>(&attempt);
    if (cut == nullptr) return std::get<std::optional<Failure>>(std::move(attempt));
    // The cut datagram is gone, so the whole dump is made again with room for
    // it. The kernel sizes later datagrams by the largest buffer it has seen or
    // by the dump's own minimum, whichever is larger; doubling keeps the
    // attempts few.
    // The buffer grows first, so that a failed allocation leaves the exchange
    // as it was.
    const std::size_t longer = std::max(cut->length, 2 * receiveLength_);
    if (longer > kDefaultBufferSize) largeBuffer_.resize(longer);
    receiveLength_ = longer;
    sink.restart();
  }
}

std::optional<Failure> Exchange::dumpLinks(MessageSink& sink) {
  const LinkDumpRequest request = linkDumpRequest();
  return dump(requestBytes(request), {}, sink);
}

std::optional<Failure> Exchange::dumpAddresses(std::int32_t interfaceIndex, MessageSink& sink) {
  const GenericDumpRequest plain = genericDumpRequest(RTM_GETADDR);
  const AddressDumpRequest filtered = addressDumpRequest(interfaceIndex);
  return dump(requestBytes(plain), requestBytes(filtered), sink);
}

}  // namespace ifreport
