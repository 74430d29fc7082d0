#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ifreport::testing_support {

std::string ProcessResult::describe() const {
  std::string text = termSignal ? "killed by signal " + std::to_string(termSignal)
                                : "exit status " + std::to_string(exitCode);
  text += "; stdout: [" + out + "]; stderr: [" + err + "]";
  if (!tracer.empty()) text += "; strace: [" + tracer + "]";
  return text;
}

namespace {

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (const std::string& s : strings)
    result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

// The descriptor on which underStrace's command hands strace's own messages
// to runProcess, and the script that does it: strace's standard error is
// descriptor 3, while the traced command gets back the standard error it was
// given (kept meanwhile in descriptor 4) and neither of the others.
constexpr int kTracerFd = 3;
const char* const kTracerScript = "# strace's own messages to descriptor 3\nexec \"$@\" 4>&2 2>&3";
const char* const kTracedScript = "exec 2>&4 3>&- 4>&-; exec \"$@\"";

struct Source {
  int fd;
  std::string* sink;
  std::size_t chunk = 65536;
  int pauseMicros = 0;
  std::size_t closeAfter = static_cast<std::size_t>(-1);
};

// Reads every descriptor until each reaches end of file (or EIO, as a
// pseudo-terminal master does once the other side is closed), or until it has
// given as many bytes as its reader wants.
void drain(std::vector<Source> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    for (const Source& source : sources)
      fds.push_back({source.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      Source& source = sources[i];
      char buffer[65536];
      const std::size_t wanted =
          std::min({sizeof(buffer), source.chunk, source.closeAfter - source.sink->size()});
      const ssize_t n = read(source.fd, buffer, wanted);
      if (n > 0) {
        source.sink->append(buffer, n);
        if (source.pauseMicros > 0) usleep(source.pauseMicros);
      }
      if ((n <= 0 && (n == 0 || errno != EINTR)) || source.sink->size() >= source.closeAfter) {
        close(source.fd);
        sources.erase(sources.begin() + i);
      }
    }
  }
}

}  // namespace

ProcessResult runProcess(const ProcessOptions& options) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(errPipe, O_CLOEXEC) < 0) std::abort();
  if (options.stdoutKind == StdoutKind::Pipe || options.stdoutKind == StdoutKind::ReaderGone) {
    if (pipe2(outPipe, O_CLOEXEC) < 0) std::abort();
  }
  if (options.stdoutKind == StdoutKind::ReaderGone) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  if (options.pipeCapacity > 0 && outPipe[1] >= 0 &&
      fcntl(outPipe[1], F_SETPIPE_SZ, options.pipeCapacity) < 0) {
    std::abort();
  }
  if (options.nonBlockingOutput && outPipe[1] >= 0) {
    fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
  }

  // A command of underStrace's, also within another's (inNamespace's), has
  // strace's messages to collect.
  int tracerPipe[2] = {-1, -1};
  if (std::find(options.argv.begin(), options.argv.end(), kTracerScript) != options.argv.end() &&
      pipe2(tracerPipe, O_CLOEXEC) < 0) {
    std::abort();
  }

  const std::vector<char*> argv = pointers(options.argv);
  const std::vector<char*> envp = pointers(options.environment);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    // The child ends with the test process, however that ends; what the
    // child starts in a namespace of inNamespace's ends with the child.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    // Whatever the test process has, the program starts with SIGPIPE at its
    // default and nothing blocked; tests that want otherwise start it through
    // start_with_sigpipe.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }

    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    switch (options.stdoutKind) {
      case StdoutKind::Pipe:
      case StdoutKind::ReaderGone:
        dup2(outPipe[1], 1);
        break;
      case StdoutKind::DevFull:
        dup2(open("/dev/full", O_WRONLY), 1);
        break;
      case StdoutKind::Closed:
        close(1);
        break;
      case StdoutKind::Given:
        dup2(options.stdoutFd, 1);
        break;
    }
    dup2(errPipe[1], 2);
    int firstClosed = 3;
    if (tracerPipe[1] >= 0) {
      if (tracerPipe[1] == kTracerFd) {
        fcntl(kTracerFd, F_SETFD, 0);
      } else {
        dup2(tracerPipe[1], kTracerFd);
      }
      firstClosed = kTracerFd + 1;
    }
    // Nothing else of the test process may reach the program.
    for (int fd = firstClosed; fd < 1024; ++fd)
      close(fd);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  ProcessResult result;
  close(errPipe[1]);
  std::vector<Source> sources = {{errPipe[0], &result.err}};
  if (outPipe[1] >= 0) close(outPipe[1]);
  // Only the child may keep a given output open, or its reader never ends.
  if (options.stdoutKind == StdoutKind::Given) close(options.stdoutFd);
  if (outPipe[0] >= 0) {
    sources.push_back({outPipe[0], &result.out, options.readChunk, options.readPauseMicros,
                       options.closeAfterBytes});
  }
  if (options.captureFd >= 0) sources.push_back({dup(options.captureFd), &result.out});
  if (tracerPipe[1] >= 0) {
    close(tracerPipe[1]);
    sources.push_back({tracerPipe[0], &result.tracer});
  }
  drain(sources);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

std::string reportBinary() {
  return IFREPORT_BINARY;
}

std::vector<std::string> baseEnvironment(std::vector<std::string> extra) {
  std::vector<std::string> environment = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::vector<std::string> underStrace(std::vector<std::string> straceOptions,
                                     std::vector<std::string> command,
                                     const std::string& traceFile) {
  std::vector<std::string> argv = {
      "sh",     "-c", kTracerScript, "sh", "env",    "ASAN_OPTIONS=detect_leaks=0",
      "strace", "-f", "-qq",         "-o", traceFile};
  argv.insert(argv.end(), straceOptions.begin(), straceOptions.end());
  argv.insert(argv.end(), {"sh", "-c", kTracedScript, "sh"});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

namespace {

std::string errorText(int error) {
  return std::strerror(error);
}

// Runs probe in a child process and gives its exit status; the child's
// changes to itself (namespaces, ptrace) end with it.
template <typename Probe>
int inChild(Probe probe) {
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) _exit(probe());
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

}  // namespace

Facility program(const std::string& name) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "command -v \"$0\"", name};
  options.environment = baseEnvironment();
  if (runProcess(options).exitCode == 0) return {true, {}};
  return {false, "no " + name + ": not found on PATH"};
}

namespace {

// How the tests' namespaces are made: a user and a network namespace, as any
// user may where the kernel allows it (unshare -rn); or, for root where a
// user namespace is refused, as inside a chroot (an unshare testbed is one),
// a network namespace alone, which root may make there (unshare -n). Inside
// either, contained makes a PID namespace, which needs no more.
// The namespace's root is the caller alone: root's powers over other users'
// files stay outside. Under sudo in a home closed to others (mode 0700), the
// program is out of its reach, and root takes the network namespace alone.
struct NamespaceWay {
  Facility facility;
  bool userNamespace = true;
};

// Moves the calling process into namespaces made as the tests make them;
// the error number of the step that failed, or 0. The identities are the
// caller's before the call.
int enterNamespaces(bool userNamespace, uid_t uid, gid_t gid) {
  if (!userNamespace) return unshare(CLONE_NEWNET | CLONE_NEWPID) == 0 ? 0 : errno;
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWPID) != 0) return errno;
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return errno == 0 ? EIO : errno;
  }
  return 0;
}

const NamespaceWay& namespaceWay() {
  static const NamespaceWay found = [] {
    if (Facility ip = program("ip"); !ip.available) return NamespaceWay{ip};
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // The child reports the error number of the step that failed; past
    // unreachable, that of running the program or contained from inside.
    constexpr int unreachable = 128;
    const int error = inChild([&] {
      if (const int failed = enterNamespaces(true, uid, gid); failed != 0) return failed;
      for (const char* path : {IFREPORT_BINARY, CONTAINED}) {
        if (access(path, X_OK) != 0) return unreachable + errno;
      }
      return 0;
    });
    if (error == 0) return NamespaceWay{{true, {}}};
    if (geteuid() == 0 && inChild([&] { return enterNamespaces(false, uid, gid); }) == 0) {
      return NamespaceWay{{true, {}}, false};
    }
    if (error > unreachable && error < 255) {
      return NamespaceWay{
          {false, std::string("the program or contained is out of reach from a user "
                              "namespace: " IFREPORT_BINARY ", " CONTAINED ": ") +
                      errorText(error - unreachable)}};
    }
    return NamespaceWay{
        {false,
         "no user, network and PID namespace (as unshare -rnp makes them): " + errorText(error)}};
  }();
  return found;
}

}  // namespace

Facility namespaces() {
  return namespaceWay().facility;
}

Facility writableProcSys() {
  static const Facility found = [] {
    if (const Facility made = namespaces(); !made.available) return made;
    const char* const path = "/proc/sys/net/ipv6/conf/default/disable_ipv6";
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Opening for writing is enough: a read-only mount refuses it (EROFS).
    const int error = inChild([&] {
      if (const int entered = enterNamespaces(namespaceWay().userNamespace, uid, gid)) {
        return entered;
      }
      const int fd = open(path, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return errno;
      close(fd);
      return 0;
    });
    if (error == 0) return Facility{true, {}};
    return Facility{false, std::string("no writable /proc/sys in a network namespace: ") + path +
                               ": " + errorText(error)};
  }();
  return found;
}

std::vector<std::string> inNamespace(const std::string& setup, std::vector<std::string> command) {
  // The set-up runs in a shell of its own, so that -e holds inside it.
  const std::string script =
      "if ! err=$(sh -ec \"$1\" 2>&1 >/dev/null); then\n"
      "  printf 'namespace set-up failed:\\n%s\\n' \"$err\" >&2\n"
      "  exit 125\n"
      "fi\n"
      "shift\n"
      "exec \"$@\"";
  std::vector<std::string> argv = {
      "unshare", namespaceWay().userNamespace ? "-rn" : "-n", CONTAINED, "sh", "-c", script, "sh",
      setup};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

Facility tunDevices() {
  static const Facility found = [] {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return Facility{false, "no tun devices: /dev/net/tun: " + errorText(errno)};
    close(fd);
    return Facility{true, {}};
  }();
  return found;
}

Facility strace() {
  static const Facility found = [] {
    if (Facility program = testing_support::program("strace"); !program.available) {
      return program;
    }
    // Attach to a child as strace would; seccomp, a container's policy or a
    // Yama setting can forbid it.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(0);
      pause();
      _exit(0);
    }
    const bool attached = ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
    const int error = errno;
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (attached) return Facility{true, {}};
    return Facility{false, "no ptrace for strace: PTRACE_SEIZE: " + errorText(error)};
  }();
  return found;
}

TempFile::TempFile() {
  char path[] = "/tmp/ifreport-test-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  path_ = path;
}

TempFile::~TempFile() {
  unlink(path_.c_str());
}

int TempFile::openForWriting() const {
  return open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

std::string TempFile::contents() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> TempFile::lines() const {
  std::istringstream in(contents());
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

}  // namespace ifreport::testing_support
