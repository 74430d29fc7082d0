#include "output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ifreport {

namespace {

[[noreturn]] void dieOfBrokenPipe() {
  // Default action first, so a SIGPIPE already pending from the failed write
  // kills us the moment it is unblocked.
  (void)signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  (void)raise(SIGPIPE);
  // Not reached once the signal is delivered; should it not be, end with the
  // status a shell reports for a death by SIGPIPE.
  // cppcheck-suppress unreachableCode ; raise() returns when it cannot deliver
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

void prepareOutput() {
  (void)signal(SIGXFSZ, SIG_IGN);
}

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
