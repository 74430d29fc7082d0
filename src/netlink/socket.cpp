// The dump exchange with the kernel over a NETLINK_ROUTE socket.
#include <linux/if_link.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "framing.h"

namespace ifreport {

namespace {

// Most the kernel puts into one dump datagram unless a single message needs
// more.
constexpr std::size_t kReceiveBufferSize = 32 * 1024;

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

// An rtgenmsg dump request: the netlink header and one family byte.
Bytes genericDumpRequest(std::uint16_t type) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  header.nlmsg_type = type;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header.nlmsg_seq = 1;
  Bytes request(header.nlmsg_len, 0);
  std::memcpy(request.data(), &header, sizeof(header));
  request[NLMSG_HDRLEN] = AF_UNSPEC;
  return request;
}

// An address dump request for one interface, for a strictly checking socket:
// a zeroed address header whose only filter is the interface index.
Bytes addressDumpRequest(std::int32_t interfaceIndex) {
  struct {
    nlmsghdr header;
    ifaddrmsg address;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.address.ifa_family = AF_UNSPEC;
  request.address.ifa_index = static_cast<std::uint32_t>(interfaceIndex);
  Bytes bytes(request.header.nlmsg_len);
  std::memcpy(bytes.data(), &request, bytes.size());
  return bytes;
}

// A link dump request: the link header and IFLA_EXT_MASK. Any non-zero mask
// makes the kernel size every dump buffer for the largest link; without it the
// first buffer is about a page, and a first link larger than that ends the dump
// at once, with nothing in it and no error. Skipping statistics also shortens
// every message by the counters the report never reads.
Bytes linkDumpRequest() {
  struct {
    nlmsghdr header;
    ifinfomsg link;
    rtattr maskHeader;
    std::uint32_t mask;
  } request{};
  static_assert(sizeof(request) == NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(4));
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.link.ifi_family = AF_UNSPEC;
  request.maskHeader.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  request.maskHeader.rta_type = IFLA_EXT_MASK;
  request.mask = RTEXT_FILTER_SKIP_STATS;
  Bytes bytes(sizeof(request));
  std::memcpy(bytes.data(), &request, sizeof(request));
  return bytes;
}

// Sends one dump request and returns the whole reply, each datagram read
// whole: its length is peeked first, so none is ever cut. The kernel sizes the
// rest of a dump by the largest receive buffer it has seen, so the peek hands
// over a full-sized one; a zero-length peek would keep every datagram at about
// a page (and, for a request without IFLA_EXT_MASK, end the dump early at the
// first message that does not fit one).
//
// filteredRequest, when given, is sent instead of request if the socket accepts
// strict checking (NETLINK_GET_STRICT_CHK, Linux 4.20 on): the kernel then
// honours the filter fields of its header. Older kernels refuse the option and
// get the plain request; the parse keeps the result the same.
Result<DumpReply> exchange(const Bytes& request, const Bytes* filteredRequest = nullptr) {
  NetlinkSocket sock;
  if (sock.fd() < 0) return systemFailure();

  const int on = 1;
  const bool filtered =
      filteredRequest != nullptr &&
      setsockopt(sock.fd(), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
  const Bytes& sent = filtered ? *filteredRequest : request;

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

  // A filtered dump for an interface that has gone ends with ENODEV: no
  // addresses, not a failure.
  DumpAssembler assembler(local.nl_pid, /*missingDeviceIsEnd=*/filtered);
  // The peek learns each datagram's length, and is handed a buffer of the
  // dump's usual datagram size so that the kernel fills datagrams that large;
  // the datagram is then read whole into a buffer of its own size. Left
  // uninitialised, the peek buffer is only ever written by the kernel.
  const auto peekBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveBufferSize);
  while (true) {
    const ssize_t pending =
        recv(sock.fd(), peekBuffer.get(), kReceiveBufferSize, MSG_PEEK | MSG_TRUNC);
    if (pending < 0) return systemFailure();

    Bytes datagram(static_cast<std::size_t>(pending));
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = recvfrom(sock.fd(), datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) return systemFailure();
    datagram.resize(static_cast<std::size_t>(received));

    switch (assembler.add(std::move(datagram), sender.nl_pid)) {
      case DumpAssembler::Progress::NeedMore:
        break;
      case DumpAssembler::Progress::Done:
        return assembler.takeReply();
      case DumpAssembler::Progress::Failed:
        return assembler.failure();
    }
  }
}

}  // namespace

Result<DumpReply> KernelRouteDumper::dumpLinks() {
  return exchange(linkDumpRequest());
}

Result<DumpReply> KernelRouteDumper::dumpAddresses(std::int32_t interfaceIndex) {
  const Bytes filtered = addressDumpRequest(interfaceIndex);
  return exchange(genericDumpRequest(RTM_GETADDR), &filtered);
}

Result<std::vector<NetInterface>> listInterfaces(RouteDumper& dumper) {
  Result<DumpReply> reply = dumper.dumpLinks();
  if (!reply.ok()) return reply.failure();
  return parseLinkDump(reply.value());
}

Result<std::vector<NetInterface>> listInterfaces() {
  KernelRouteDumper dumper;
  return listInterfaces(dumper);
}

Result<std::vector<InterfaceAddress>> listAddresses(RouteDumper& dumper,
                                                    const NetInterface& iface) {
  Result<DumpReply> reply = dumper.dumpAddresses(iface.index);
  if (!reply.ok()) return reply.failure();
  return parseAddressDump(reply.value(), iface.index);
}

Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface) {
  KernelRouteDumper dumper;
  return listAddresses(dumper, iface);
}

}  // namespace ifreport
