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

// Waits until fd is writable; false when the wait fails or the tries run out.
bool waitUntilWritable(const WriteCalls& calls, int fd, int& triesLeft) {
  pollfd request{fd, POLLOUT, 0};
  while (true) {
    const int ready = calls.poll(&request, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (--triesLeft == 0) return false;
  }
}

}  // namespace

void prepareOutput() {
  (void)signal(SIGXFSZ, SIG_IGN);
}

void writeAll(int fd, std::string_view bytes, const WriteCalls& calls) {
  // No real descriptor refuses for ever once poll calls it writable, but a
  // seccomp filter or a broken file system can: the tries are bounded.
  int triesLeft = kWriteTriesWithoutProgress;
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      triesLeft = kWriteTriesWithoutProgress;
      continue;
    }
    if (written < 0 && errno == EPIPE) dieOfBrokenPipe();
    const bool interrupted = written < 0 && errno == EINTR;
    const bool wouldBlock = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // Any other error, or a write that takes nothing, fails the piece.
    if (!interrupted && !wouldBlock) return;
    if (--triesLeft == 0) return;
    if (wouldBlock && !waitUntilWritable(calls, fd, triesLeft)) return;
  }
}

}  // namespace ifreport
