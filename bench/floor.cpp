// The floor: exactly the netlink exchanges the report makes (one link dump,
// then per link the filtered IPv4 and IPv6 address dumps, one after the
// other on a socket of the link's own, each datagram read by one recv into a
// buffer kept for the run), with nothing parsed but the link indices and
// nothing printed. No implementation
// of the report's design can take less time than this.
//
// With --unfiltered it makes the address dumps as kernels without strict
// checking get them: a plain dump of every address, once per link. With
// --writes it also makes the report's writes, one small write per piece of
// output (four per header line, one per IPv4 address, one per blank line):
// the floor of any program that writes its output the report's way.
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One receive buffer for the whole run, as the report has.
constexpr std::size_t kBufferSize = 32 * 1024;
std::size_t capacity = kBufferSize;
// new[] without an initializer leaves the bytes unwritten, as
// make_unique_for_overwrite would (g++ 10's library lacks it).
std::unique_ptr<std::uint8_t[]> uninitialized(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}
std::unique_ptr<std::uint8_t[]> buffer = uninitialized(capacity);

// One request of a dump: its bytes.
struct Request {
  const void* bytes;
  std::size_t length;
};

// Runs the dumps of the requests one after the other on one socket, one recv
// per datagram; calls onMessage for every message before each NLMSG_DONE.
// Returns the length of a datagram that did not fit, or 0.
template <typename OnMessage>
std::size_t dumpOnce(const std::vector<Request>& requests, bool strict, OnMessage onMessage) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return 0;
  const int on = 1;
  if (strict) setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  socklen_t localLength = sizeof(local);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
  std::size_t truncated = 0;
  for (std::size_t r = 0; ok && truncated == 0 && r < requests.size(); ++r) {
    bool done = sendto(fd, requests[r].bytes, requests[r].length, 0,
                       reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0;
    while (!done) {
      sockaddr_nl sender{};
      socklen_t senderLength = sizeof(sender);
      const ssize_t received = recvfrom(fd, buffer.get(), capacity, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
      if (received < 0) break;
      if (static_cast<std::size_t>(received) > capacity) {
        truncated = static_cast<std::size_t>(received);
        break;
      }
      std::size_t offset = 0;
      while (offset + sizeof(nlmsghdr) <= static_cast<std::size_t>(received)) {
        nlmsghdr header;
        std::memcpy(&header, buffer.get() + offset, sizeof(header));
        if (header.nlmsg_len < sizeof(header) || header.nlmsg_type == NLMSG_DONE ||
            header.nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        onMessage(buffer.get() + offset, header.nlmsg_len);
        offset += NLMSG_ALIGN(header.nlmsg_len);
      }
    }
  }
  close(fd);
  return truncated;
}

// A piece about as long as the report's, and one write for it.
constexpr char kPiece[] = "   10.1.1.1/24\n";
void writeAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(1, bytes, length);
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// A dump whose datagram did not fit is made again with room for it.
template <typename OnMessage>
void dump(const std::vector<Request>& requests, bool strict, OnMessage onMessage,
          std::vector<int>* restartable = nullptr) {
  while (const std::size_t needed = dumpOnce(requests, strict, onMessage)) {
    capacity = std::max(needed, 2 * capacity);
    buffer = uninitialized(capacity);
    if (restartable) restartable->clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool unfiltered = false;
  bool writes = false;
  for (int i = 1; i < argc; ++i) {
    unfiltered = unfiltered || std::strcmp(argv[i], "--unfiltered") == 0;
    writes = writes || std::strcmp(argv[i], "--writes") == 0;
  }
  struct {
    nlmsghdr header;
    ifinfomsg link;
    rtattr maskHeader;
    std::uint32_t mask;
  } linkRequest{};
  linkRequest.header = {sizeof(linkRequest), RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, 1, 0};
  linkRequest.maskHeader = {RTA_LENGTH(4), IFLA_EXT_MASK};
  linkRequest.mask = RTEXT_FILTER_SKIP_STATS;

  std::vector<int> indices;
  dump(
      {{&linkRequest, sizeof(linkRequest)}}, false,
      [&](const std::uint8_t* message, std::size_t) {
        ifinfomsg link;
        std::memcpy(&link, message + NLMSG_HDRLEN, sizeof(link));
        indices.push_back(link.ifi_index);
      },
      &indices);

  for (const int index : indices) {
    struct AddressRequest {
      nlmsghdr header;
      ifaddrmsg address;
    };
    // The plain dump of every family, or each family's filtered one.
    AddressRequest every{};
    every.header = {NLMSG_LENGTH(sizeof(rtgenmsg)), RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, 1, 0};
    AddressRequest ipv4Request{};
    ipv4Request.header = {NLMSG_LENGTH(sizeof(ifaddrmsg)), RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP,
                          1, 0};
    ipv4Request.address.ifa_family = AF_INET;
    ipv4Request.address.ifa_index = static_cast<std::uint32_t>(index);
    AddressRequest ipv6Request = ipv4Request;
    ipv6Request.header.nlmsg_seq = 2;
    ipv6Request.address.ifa_family = AF_INET6;
    const std::vector<Request> requests =
        unfiltered ? std::vector<Request>{{&every, every.header.nlmsg_len}}
                   : std::vector<Request>{{&ipv4Request, ipv4Request.header.nlmsg_len},
                                          {&ipv6Request, ipv6Request.header.nlmsg_len}};
    int ipv4 = 0;
    dump(requests, !unfiltered, [&](const std::uint8_t* message, std::size_t) {
      ifaddrmsg address;
      std::memcpy(&address, message + NLMSG_HDRLEN, sizeof(address));
      ipv4 += address.ifa_family == AF_INET && static_cast<int>(address.ifa_index) == index;
    });
    if (writes) {
      // As many writes as the report makes for the interface: four for the
      // header line, one per IPv4 address, one for the blank line.
      for (int k = 0; k < 4 + ipv4 + 1; ++k)
        writeAll(kPiece, sizeof(kPiece) - 1);
    }
  }
  return 0;
}
