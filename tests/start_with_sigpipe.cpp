// Starts a program with SIGPIPE as a test wants it, and nothing between them
// that could change it: no shell, which may reset the signal mask it was given.
//   start_with_sigpipe default|ignored|blocked|blocked-and-ignored PROGRAM [ARG...]
#include <signal.h>
#include <unistd.h>

#include <string_view>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string_view mode = argv[1];
  const bool ignored = mode == "ignored" || mode == "blocked-and-ignored";
  const bool blocked = mode == "blocked" || mode == "blocked-and-ignored";
  if (!ignored && !blocked && mode != "default") return 2;
  // An ignored disposition and the mask both survive exec.
  if (signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL) == SIG_ERR) return 2;
  sigset_t mask;
  sigemptyset(&mask);
  if (blocked) sigaddset(&mask, SIGPIPE);
  if (sigprocmask(SIG_SETMASK, &mask, nullptr) != 0) return 2;
  execvp(argv[2], argv + 2);
  return 127;
}
