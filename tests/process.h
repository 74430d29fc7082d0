// Runs a program for a test with an exact environment and a chosen standard
// output, and collects what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

#include "facility.h"

namespace ifreport::testing_support {

enum class StdoutKind {
  Pipe,        // captured
  DevFull,     // every write fails with ENOSPC
  Closed,      // descriptor 1 not open
  ReaderGone,  // a pipe whose read end is closed before the program starts
  Given,       // ProcessOptions::stdoutFd, which runProcess closes after the fork;
               // ProcessOptions::captureFd is read instead
};

struct ProcessOptions {
  std::vector<std::string> argv;
  std::vector<std::string> environment;  // the whole environment, NAME=value
  StdoutKind stdoutKind = StdoutKind::Pipe;
  int stdoutFd = -1;
  int captureFd = -1;       // read until EOF or EIO into ProcessResult::out
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it alone

  // For StdoutKind::Pipe: the pipe's capacity (0 keeps the default), a
  // non-blocking write end, and a reader that takes readChunk bytes at a time,
  // pausing readPauseMicros after each, and leaves after closeAfterBytes.
  int pipeCapacity = 0;
  bool nonBlockingOutput = false;
  std::size_t readChunk = 65536;
  int readPauseMicros = 0;
  std::size_t closeAfterBytes = static_cast<std::size_t>(-1);
};

struct ProcessResult {
  std::string out;
  std::string err;     // the program's own standard error
  std::string tracer;  // what strace said of itself, for a command of underStrace's
  int exitCode = -1;   // when it exited
  int termSignal = 0;  // when a signal ended it
  std::string describe() const;
};

// Runs the program and waits for it. It is killed if the test process ends
// first.
ProcessResult runProcess(const ProcessOptions& options);

// The program under test: the one this tree built, or the installed program
// that a build configured with IFREPORT_TEST_PROGRAM tests (as the package's
// own tests do).
std::string reportBinary();

// PATH and nothing else, so no colour variable leaks in from the caller.
std::vector<std::string> baseEnvironment(std::vector<std::string> extra = {});

// argv that runs command inside a fresh user, network and PID namespace after
// the shell commands of setup have built its links. The set-up's own output
// is dropped unless it fails: then the run ends with status 125 and the
// set-up's standard error, before command starts. Every process the set-up
// or the command starts ends when the command does, or when the test process
// does, whichever comes first (contained.cpp).
std::vector<std::string> inNamespace(const std::string& setup, std::vector<std::string> command);

// argv that runs command under strace with the given options (-e ...), its
// trace written to traceFile. What strace says of itself (a decoder's warning
// about a kernel newer than it knows, an option it refuses) is kept apart from
// the program's standard error, in ProcessResult::tracer. LeakSanitizer cannot
// work under ptrace, so it is turned off for the traced program in sanitizer
// builds.
std::vector<std::string> underStrace(std::vector<std::string> straceOptions,
                                     std::vector<std::string> command,
                                     const std::string& traceFile = "/dev/null");

// A user and a network namespace can be made (and iproute2 is there to fill
// them), as `unshare -rn` makes them; or, for root where a user namespace is
// refused (in a chroot), a network namespace alone, as `unshare -n` makes it.
Facility namespaces();
// /proc/sys/net can be written in such a namespace, as a set-up that turns
// IPv6 off does; systemd-nspawn mounts /proc/sys read-only unless told
// otherwise, and a chroot may have no /proc at all.
Facility writableProcSys();
// /dev/net/tun opens, so `ip tuntap add` can make tun devices.
Facility tunDevices();
// strace is on PATH and may attach to a child with ptrace.
Facility strace();
// A program on PATH.
Facility program(const std::string& name);

// A fresh empty file, removed when this goes out of scope: a trace file for
// strace, or a file to write the report into.
class TempFile {
 public:
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // A new descriptor open for writing, for the program's standard output.
  int openForWriting() const;
  std::string contents() const;
  std::vector<std::string> lines() const;

 private:
  std::string path_;
};

}  // namespace ifreport::testing_support

#define REQUIRE_NAMESPACES() REQUIRE_FACILITY(::ifreport::testing_support::namespaces())
#define REQUIRE_WRITABLE_PROC_SYS() REQUIRE_FACILITY(::ifreport::testing_support::writableProcSys())
#define REQUIRE_TUN() REQUIRE_FACILITY(::ifreport::testing_support::tunDevices())
#define REQUIRE_STRACE() REQUIRE_FACILITY(::ifreport::testing_support::strace())
