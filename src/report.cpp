#include "report.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "style/style.h"

namespace ifreport {

InterfaceListing kernelListing() {
  return {[] { return listInterfaces(); },
          [](const NetInterface& iface) { return listAddresses(iface); }};
}

std::string fillFormat(std::string_view format, std::string_view value) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      std::string filled(format.substr(0, i));
      filled += value;
      filled += format.substr(i + 2);
      return filled;
    }
  }
  return std::string(format);
}

void writeReport(const InterfaceListing& listing, const OutputWriter& write,
                 const std::function<ColorLevel()>& level) {
  const TextStyle header = headerStyle();
  const TextStyle ip = ipStyle();
  const TextStyle up = upStyle();
  const TextStyle down = downStyle();
  const TextStyle addr = addrStyle();

  const Result<std::vector<NetInterface>> interfaces = listing.interfaces();
  if (!interfaces.ok()) {
    write("Error: " + interfaces.failure().text + "\n");
    return;
  }

  for (const NetInterface& iface : interfaces.value()) {
    const std::string state =
        (iface.flags & kFlagUp) ? up.render("UP", level()) : down.render("DOWN", level());
    // Names come from whoever configured the link; keep their bytes from
    // steering the terminal.
    write(header.render(escapeControlBytes(iface.name), level()) + " ");
    write(fillFormat(addr.render(" %s", level()), hardwareAddressText(iface.hardwareAddress)));
    write(fillFormat(addr.render(" %d", level()), std::to_string(iface.mtu)));
    write(" " + state + "\n");

    const Result<std::vector<InterfaceAddress>> addrs = listing.addresses(iface);
    if (!addrs.ok()) {
      write("  Error getting addresses: " + addrs.failure().text + "\n");
      continue;
    }
    for (const InterfaceAddress& ipNet : addrs.value()) {
      if (!isIPv4(ipNet.ip)) continue;
      write("   " + ip.render(cidrText(ipNet), level()) + "\n");
    }
    write("\n");
  }
}

namespace {

[[noreturn]] void dieOfBrokenPipe() {
  // Default action first, so a SIGPIPE already pending from the failed write
  // kills us the moment it is unblocked.
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

bool waitUntilWritable(int fd) {
  pollfd request{fd, POLLOUT, 0};
  while (true) {
    const int ready = poll(&request, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitUntilWritable(fd)) continue;
      return;
    }
    if (written < 0 && errno == EPIPE) dieOfBrokenPipe();
    return;
  }
}

}  // namespace ifreport
