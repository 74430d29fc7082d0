// Runs a command in a PID namespace of its own and ends as it ends, with its
// exit status or by its signal. Whatever the command leaves running ends with
// it, and the whole namespace ends as soon as this process does, however that
// comes (Ctrl-C, a ctest timeout, the test process's own death): the
// namespace's first process lives only while this one holds a pipe open, and
// the kernel kills every process of a PID namespace whose first process is
// gone. Needs CAP_SYS_ADMIN in its user namespace, as inside `unshare -r`.
// Where a mount namespace can be made too, the command gets a /proc of the
// PID namespace, in which a process finds itself under its own ID (as a
// sanitizer's leak check does).
//   contained COMMAND [ARG...]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The status inNamespace's set-up gives when it fails, before the command.
constexpr int kSetupFailed = 125;

int failed(const char* step) {
  std::fprintf(stderr, "contained: %s: %s\n", step, std::strerror(errno));
  return kSetupFailed;
}

void waitFor(pid_t child, int* status) {
  while (waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (unshare(CLONE_NEWPID) != 0) return failed("a PID namespace");
  // Private, so that the /proc mounted below stays within it.
  const bool ownMounts =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  // Above the standard descriptors, which the command may have been given
  // closed.
  int made[2];
  if (pipe2(made, O_CLOEXEC) != 0) return failed("pipe");
  const int held[2] = {fcntl(made[0], F_DUPFD_CLOEXEC, 3), fcntl(made[1], F_DUPFD_CLOEXEC, 3)};
  close(made[0]);
  close(made[1]);
  if (held[0] < 0 || held[1] < 0) return failed("pipe");

  // The namespace's first process: it reaps what is left to it, and ends
  // when the write end closes, as it does whenever this process ends.
  const pid_t first = fork();
  if (first < 0) return failed("fork");
  if (first == 0) {
    close(held[1]);
    for (int fd = 0; fd < 3; ++fd)
      close(fd);
    signal(SIGCHLD, SIG_IGN);
    char byte;
    while (read(held[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(held[0]);

  // The second process of the namespace, with this one's dispositions and
  // signal mask, which the test chose.
  const pid_t command = fork();
  if (command < 0) return failed("fork");
  if (command == 0) {
    // Made by a process of the namespace, for the namespace. A container may
    // refuse it (its own /proc is partly hidden): the outer one stays.
    if (ownMounts) (void)mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  waitFor(command, &status);
  close(held[1]);
  waitFor(first, nullptr);

  if (WIFSIGNALED(status)) {
    const int killer = WTERMSIG(status);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(killer, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, killer);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(killer);
    return 128 + killer;
  }
  return WEXITSTATUS(status);
}
