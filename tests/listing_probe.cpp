// The report at Plain through a kernel exchange whose receive buffer starts
// at the size given in argv[1], so that tests can make datagrams not fit.
// With "spoof" after it, another socket of the probe's sends an NLMSG_ERROR,
// addressed as the kernel's reply to the exchange, at every datagram the
// exchange receives: none of them may count.
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "netlink/exchange.h"
#include "output.h"
#include "report.h"

namespace {

// The exchange's socket binds to no port of its own, so the kernel gives it
// the process id; the spoofing socket takes another one before that.
int spoofingSocket() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl own{};
  own.nl_family = AF_NETLINK;
  own.nl_pid = static_cast<std::uint32_t>(getpid()) | 0x40000000u;
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof(own)) < 0) {
    std::perror("spoofing socket");
    std::exit(3);
  }
  return fd;
}

void spoof(int fd) {
  struct {
    nlmsghdr header;
    nlmsgerr error;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = NLMSG_ERROR;
  message.header.nlmsg_seq = 1;
  message.header.nlmsg_pid = static_cast<std::uint32_t>(getpid());
  message.error.error = -EPERM;
  sockaddr_nl exchange{};
  exchange.nl_family = AF_NETLINK;
  exchange.nl_pid = static_cast<std::uint32_t>(getpid());
  // The probe proves nothing unless the datagram reaches the exchange.
  if (sendto(fd, &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&exchange),
             sizeof(exchange)) < 0) {
    std::perror("spoof");
    std::exit(3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string_view(argv[2]) == "spoof")) return 2;
  ifreport::Exchange exchange(std::strtoul(argv[1], nullptr, 10));
  if (argc == 3) {
    exchange.datagramHook = [fd = spoofingSocket()](ifreport::ByteView datagram) {
      spoof(fd);
      return datagram;
    };
  }
  const ifreport::InterfaceListing listing = {[&] { return ifreport::listInterfaces(exchange); },
                                              [&](const ifreport::NetInterface& iface) {
                                                return ifreport::listAddresses(exchange, iface);
                                              }};
  ifreport::writeReport(
      listing, [](std::string_view bytes) { ifreport::writeAll(1, bytes); },
      [] { return ifreport::ColorLevel::Plain; });
  return 0;
}
