// The built binary in hostile surroundings: broken, full, failing, slow and
// non-blocking outputs, failing netlink steps, odd environments, many links.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "cut_report.h"
#include "kernel_fixtures.h"
#include "process.h"

namespace ifreport {
namespace {

using testing_support::baseEnvironment;
using testing_support::BusyRuns;
using testing_support::inNamespace;
using testing_support::kAddressesKeptChanging;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::reportBinary;
using testing_support::runProcess;
using testing_support::StdoutKind;
using testing_support::SweepRun;
using testing_support::sweepRuns;
using testing_support::tallyBusyRuns;
using testing_support::underStrace;

// lo up and one bridge with count IPv4 addresses: about 16 bytes of report
// each. (Many addresses make a long report cheaply: every bridge takes the
// kernel some 17 ms to tear down, an address next to nothing.)
std::string manyAddresses(int count) {
  return "ip link set lo up\n"
         "ip link add br0 address 02:00:00:00:00:10 type bridge\n"
         "i=1; while [ $i -le " +
         std::to_string(count) +
         " ]; do\n"
         "  echo \"addr add 10.9.$((i / 250)).$((i % 250))/16 dev br0\"; i=$((i + 1))\n"
         "done | ip -batch -";
}

ProcessOptions inNamespaceRun(const std::string& setup, std::vector<std::string> command) {
  ProcessOptions options;
  options.argv = inNamespace(setup, std::move(command));
  options.environment = baseEnvironment();
  return options;
}

// The report of the same namespace, written into an ordinary pipe.
std::string normalReport(const std::string& setup) {
  const ProcessResult result = runProcess(inNamespaceRun(setup, {reportBinary()}));
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  return result.out;
}

const std::string kLoopback = "ip link set lo up";
const std::string kLoopbackReport = "lo   65536 UP\n   127.0.0.1/8\n\n";

// --- A reader that leaves ----------------------------------------------------

struct SigpipeCase {
  const char* label;
  const char* disposition;  // as start_with_sigpipe takes it
  bool ignored;
  bool blocked;
};

class SigpipeTest : public testing::TestWithParam<SigpipeCase> {};

// Whether a signal's bit is set in a mask line of /proc/PID/status, such as
// "SigBlk:\t0000000000001000".
bool inMask(const std::string& status, const std::string& field, int signal) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
  return (mask >> (signal - 1) & 1) != 0;
}

TEST_P(SigpipeTest, FirstWriteAfterTheReaderLeftDiesBySigpipe) {
  REQUIRE_PROC();
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  const SigpipeCase& c = GetParam();
  const std::string setup = manyAddresses(700);
  const std::string full = normalReport(setup);
  ASSERT_GT(full.size(), 8192u);

  // What a program started this way after the set-up begins with.
  const ProcessResult status = runProcess(inNamespaceRun(
      setup, {START_WITH_SIGPIPE, c.disposition, "grep", "^Sig", "/proc/self/status"}));
  ASSERT_EQ(status.exitCode, 0) << status.describe();
  EXPECT_EQ(inMask(status.out, "SigBlk", SIGPIPE), c.blocked) << status.out;
  EXPECT_EQ(inMask(status.out, "SigIgn", SIGPIPE), c.ignored) << status.out;

  ProcessOptions options =
      inNamespaceRun(setup, {START_WITH_SIGPIPE, c.disposition, reportBinary()});
  options.pipeCapacity = 4096;
  options.closeAfterBytes = 100;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.termSignal, SIGPIPE) << result.describe();
  EXPECT_EQ(result.err, "");
  // What was read before the reader left is the start of the report.
  EXPECT_EQ(result.out, full.substr(0, 100));

  // The same run traced: the first write that meets the closed pipe is the
  // last thing the program does. No write and no listing follow it.
  testing_support::TempFile trace;
  options.argv = inNamespace(
      setup, underStrace({"-e", "trace=write,socket,recvfrom"},
                         {START_WITH_SIGPIPE, c.disposition, reportBinary()}, trace.path()));
  const ProcessResult traced = runProcess(options);
  EXPECT_EQ(traced.termSignal, SIGPIPE) << traced.describe();
  int brokenWrites = 0;
  std::vector<std::string> after;
  for (const std::string& line : trace.lines()) {
    const bool call = line.find("write(") != std::string::npos ||
                      line.find("socket(") != std::string::npos ||
                      line.find("recvfrom(") != std::string::npos;
    if (brokenWrites > 0 && call) after.push_back(line);
    if (line.find("write(1, ") != std::string::npos && line.find("= -1 EPIPE") != std::string::npos)
      ++brokenWrites;
  }
  EXPECT_EQ(brokenWrites, 1) << trace.contents();
  EXPECT_TRUE(after.empty()) << "after the broken write: " << testing::PrintToString(after);
}

// A reader that left before the program started: its first write fails, and
// SIGPIPE ends it. Outside a namespace, with the host's own report, so that
// no facility is needed.
TEST_P(SigpipeTest, ReaderGoneBeforeTheStartKillsBySigpipe) {
  ProcessOptions options;
  options.argv = {START_WITH_SIGPIPE, GetParam().disposition, reportBinary()};
  options.environment = baseEnvironment();
  options.stdoutKind = StdoutKind::ReaderGone;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.termSignal, SIGPIPE) << result.describe();
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Dispositions, SigpipeTest,
                         testing::Values(SigpipeCase{"Default", "default", false, false},
                                         SigpipeCase{"Ignored", "ignored", true, false},
                                         SigpipeCase{"Blocked", "blocked", false, true},
                                         SigpipeCase{"BlockedAndIgnored", "blocked-and-ignored",
                                                     true, true}),
                         [](const auto& info) { return info.param.label; });

// --- Outputs that fail -------------------------------------------------------

struct FailingOutputCase {
  const char* label;
  StdoutKind kind;
  bool inNamespace;  // with 50 addresses; else the host's own report, which needs no facility
};

class FailingOutputTest : public testing::TestWithParam<FailingOutputCase> {};

TEST_P(FailingOutputTest, EndsWithStatusZeroAndNothingOnStderr) {
  const FailingOutputCase& c = GetParam();
  ProcessOptions options;
  if (c.inNamespace) {
    REQUIRE_NAMESPACES();
    options = inNamespaceRun(manyAddresses(50), {reportBinary()});
  } else {
    options.argv = {reportBinary()};
    options.environment = baseEnvironment();
  }
  options.stdoutKind = c.kind;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingOutputTest,
    testing::Values(FailingOutputCase{"Closed", StdoutKind::Closed, true},
                    FailingOutputCase{"Full", StdoutKind::DevFull, true},
                    FailingOutputCase{"ClosedOnTheHost", StdoutKind::Closed, false},
                    FailingOutputCase{"FullOnTheHost", StdoutKind::DevFull, false}),
    [](const auto& info) { return info.param.label; });

// A file-size limit makes writes past it fail with EFBIG; they are ignored like
// any other write error, and the signal that comes with them must not kill.
TEST(FailingOutputTest, FileSizeLimitKeepsTheFirstBytesAndEndsWithStatusZero) {
  REQUIRE_NAMESPACES();
  const std::string setup = manyAddresses(50);
  const std::string full = normalReport(setup);
  ASSERT_GT(full.size(), 100u);

  testing_support::TempFile file;
  ProcessOptions options = inNamespaceRun(setup, {reportBinary()});
  options.stdoutKind = StdoutKind::Given;
  options.stdoutFd = file.openForWriting();
  ASSERT_GE(options.stdoutFd, 0);
  options.fileSizeLimit = 100;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(file.contents(), full.substr(0, 100));
}

// How many writes the program makes before its first write to standard output:
// none, but a sanitizer runtime makes some of its own at start-up, and strace
// counts every write when it picks the one to fail.
int writesBeforeTheReport() {
  static const int count = [] {
    testing_support::TempFile trace;
    runProcess(inNamespaceRun(kLoopback,
                              underStrace({"-e", "trace=write"}, {reportBinary()}, trace.path())));
    int before = 0;
    for (const std::string& line : trace.lines()) {
      if (line.find("write(1, ") != std::string::npos) break;
      if (line.find("write(") != std::string::npos) ++before;
    }
    return before;
  }();
  return count;
}

// The pieces of kLoopback's report by name, in the order written, one write
// each. A test says which piece it means; this is the one place that knows
// the layout of the report in writes.
enum class Piece { Name, HardwareAddress, Mtu, State, Address, BlankLine };

const std::vector<std::pair<Piece, std::string>>& loopbackPieces() {
  static const std::vector<std::pair<Piece, std::string>> pieces = {
      {Piece::Name, "lo "},    {Piece::HardwareAddress, " "},        {Piece::Mtu, " 65536"},
      {Piece::State, " UP\n"}, {Piece::Address, "   127.0.0.1/8\n"}, {Piece::BlankLine, "\n"},
  };
  return pieces;
}

// The piece's place among the program's writes, counted from 1 as strace's
// when= does.
int writeNumber(Piece piece) {
  const auto& pieces = loopbackPieces();
  const auto at = std::find_if(pieces.begin(), pieces.end(),
                               [&](const auto& named) { return named.first == piece; });
  return writesBeforeTheReport() + 1 + static_cast<int>(at - pieces.begin());
}

// The report when each piece from first to last comes out as faulted(piece)
// and every other piece as it is.
std::string reportWith(Piece first, Piece last,
                       const std::function<std::string(const std::string&)>& faulted) {
  std::string report;
  bool inRange = false;
  for (const auto& [piece, bytes] : loopbackPieces()) {
    inRange = inRange || piece == first;
    report += inRange ? faulted(bytes) : bytes;
    inRange = inRange && piece != last;
  }
  return report;
}

std::string unchanged(const std::string& bytes) {
  return bytes;
}
std::string lost(const std::string&) {
  return {};
}

struct WriteFaultCase {
  const char* label;
  std::string action;  // what the failed write gives
  Piece first;         // the pieces whose writes are failed, first to last
  Piece last;
  std::function<std::string(const std::string&)> faulted;  // what such a piece becomes
  std::string waitAction = {};  // what the program's first poll gives, if not its own result
};

class WriteFaultTest : public testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaultTest, OutputContinuesCorrectly) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  const WriteFaultCase& c = GetParam();
  const std::string when =
      std::to_string(writeNumber(c.first)) + ".." + std::to_string(writeNumber(c.last));
  std::vector<std::string> faults = {"-e", "trace=write,poll", "-e",
                                     "inject=write:" + c.action + ":when=" + when};
  if (!c.waitAction.empty()) {
    faults.insert(faults.end(), {"-e", "inject=poll:" + c.waitAction + ":when=1"});
  }
  const ProcessResult result =
      runProcess(inNamespaceRun(kLoopback, underStrace(faults, {reportBinary()})));
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, reportWith(c.first, c.last, c.faulted));
}

INSTANTIATE_TEST_SUITE_P(
    Injected, WriteFaultTest,
    testing::Values(
        // An I/O error loses that piece alone.
        WriteFaultCase{"EioOnTheHardwareAddressWrite", "error=EIO", Piece::HardwareAddress,
                       Piece::HardwareAddress, lost},
        WriteFaultCase{"EioOnEveryPiece", "error=EIO", Piece::Name, Piece::BlankLine, lost},
        // The request takes one byte (strace does not run it): the rest of the
        // piece follows from its second byte on.
        WriteFaultCase{"PartialFirstWrite", "retval=1", Piece::Name, Piece::Name,
                       [](const std::string& bytes) { return bytes.substr(1); }},
        WriteFaultCase{"PartialMtuWrite", "retval=2", Piece::Mtu, Piece::Mtu,
                       [](const std::string& bytes) { return bytes.substr(2); }},
        WriteFaultCase{"InterruptedWrites", "error=EINTR", Piece::Name, Piece::HardwareAddress,
                       unchanged},
        WriteFaultCase{"WouldBlock", "error=EAGAIN", Piece::Mtu, Piece::Mtu, unchanged},
        // A write that takes nothing is given up like a failed one, not
        // repeated for as long as it takes nothing.
        WriteFaultCase{"NothingWritten", "retval=0", Piece::Mtu, Piece::Mtu, lost},
        // The wait after EAGAIN: interrupted, it waits again; failed, the
        // piece is given up.
        WriteFaultCase{"WouldBlockThenInterruptedWait", "error=EAGAIN", Piece::Mtu, Piece::Mtu,
                       unchanged, "error=EINTR"},
        WriteFaultCase{"WouldBlockThenFailedWait", "error=EAGAIN", Piece::Mtu, Piece::Mtu, lost,
                       "error=ENOMEM"}),
    [](const auto& info) { return info.param.label; });

// A write that would block is followed by a wait for the descriptor to become
// writable, not by an immediate retry.
TEST(WouldBlockTest, WaitsForTheOutputBeforeWritingAgain) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  testing_support::TempFile trace;
  const ProcessResult result = runProcess(inNamespaceRun(
      kLoopback,
      underStrace({"-e", "trace=write,poll", "-e",
                   "inject=write:error=EAGAIN:when=" + std::to_string(writeNumber(Piece::Mtu))},
                  {reportBinary()}, trace.path())));
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.out, reportWith(Piece::Mtu, Piece::Mtu, unchanged));
  std::vector<std::string> calls;
  for (const std::string& line : trace.lines()) {
    if (line.find("write(1, ") != std::string::npos) calls.push_back("write");
    // A wait with no timeout, not a poll that returns at once.
    if (line.find("poll([{fd=1, events=POLLOUT}], 1, -1)") != std::string::npos) {
      calls.push_back("poll");
    }
  }
  // One write per piece, and the MTU's twice with a wait between.
  std::vector<std::string> expected;
  for (const auto& [piece, bytes] : loopbackPieces()) {
    expected.push_back("write");
    if (piece == Piece::Mtu) expected.insert(expected.end(), {"poll", "write"});
  }
  EXPECT_EQ(calls, expected) << trace.contents();
}

// An output that poll calls writable and whose every write fails with EAGAIN
// (a seccomp filter or a broken file system can make one): each piece is
// given up after a bounded number of tries, as for any other write error, and
// the run ends. The timeout ends a program that would try for ever.
TEST(WouldBlockTest, AnOutputThatNeverTakesAByteEndsTheRun) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  std::vector<std::string> command = {"timeout", "20"};
  const std::vector<std::string> traced =
      underStrace({"-e", "trace=write,poll", "-e", "inject=write:error=EAGAIN"}, {reportBinary()});
  command.insert(command.end(), traced.begin(), traced.end());
  const ProcessResult result = runProcess(inNamespaceRun(kLoopback, command));
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

TEST(SlowReaderTest, NonBlockingSmallPipeGetsEveryByteInOrder) {
  REQUIRE_NAMESPACES();
  const std::string setup = manyAddresses(700);
  const std::string full = normalReport(setup);
  ASSERT_GT(full.size(), 8192u);

  ProcessOptions options = inNamespaceRun(setup, {reportBinary()});
  options.pipeCapacity = 4096;
  options.nonBlockingOutput = true;
  options.readChunk = 512;
  options.readPauseMicros = 1000;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, full);
}

// --- Netlink steps that fail -------------------------------------------------

// lo with its address, then br0 without one.
const std::string kTwoLinks =
    "ip link set lo up\nip link add br0 address 02:00:00:00:00:10 type bridge";
const std::string kBr0Header = "br0  02:00:00:00:00:10 1500 DOWN\n";

struct StepFaultCase {
  const char* label;
  std::string syscall;
  std::string injection;
  std::string expected;
  std::string setup = kTwoLinks;
  bool inNamespace = true;  // else outside one, which needs no more than strace
};

class StepFaultTest : public testing::TestWithParam<StepFaultCase> {};

// How many receives the link dump of kTwoLinks takes: those before the second
// socket, which is the first address dump's. It depends on how the kernel
// batches the dump, so it is counted rather than assumed.
int receivesOfTheLinkDump() {
  static const int count = [] {
    testing_support::TempFile trace;
    runProcess(inNamespaceRun(
        kTwoLinks, underStrace({"-e", "trace=socket,recvfrom"}, {reportBinary()}, trace.path())));
    int receives = 0;
    int sockets = 0;
    for (const std::string& line : trace.lines()) {
      if (line.find("socket(AF_NETLINK") != std::string::npos && ++sockets == 2) break;
      if (line.find("recvfrom(") != std::string::npos) ++receives;
    }
    return receives;
  }();
  return count;
}

TEST_P(StepFaultTest, GivesItsFailureLine) {
  const StepFaultCase& c = GetParam();
  if (c.inNamespace) REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  std::string injection = c.injection;
  // Placeholders for receives counted from the end of kTwoLinks' link dump.
  for (const std::string mark : {"LAST+1", "LAST"}) {
    if (const std::size_t at = injection.find(mark); at != std::string::npos) {
      injection.replace(at, mark.size(),
                        std::to_string(receivesOfTheLinkDump() + (mark == "LAST+1" ? 1 : 0)));
    }
  }
  const std::vector<std::string> command =
      underStrace({"-e", "trace=" + c.syscall, "-e", "inject=" + c.syscall + ":" + injection},
                  {reportBinary()});
  ProcessOptions options;
  options.argv = c.inNamespace ? inNamespace(c.setup, command) : command;
  options.environment = baseEnvironment();
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, c.expected);
}

std::string linkFailure(const std::string& cause) {
  return "Error: route ip+net: netlinkrib: " + cause + "\n";
}

std::string firstAddressFailure(const std::string& cause) {
  return "lo   65536 UP\n  Error getting addresses: route ip+net: netlinkrib: " + cause + "\n" +
         kBr0Header + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFaultTest,
    testing::Values(
        StepFaultCase{"Socket", "socket", "error=EACCES:when=1", linkFailure("permission denied")},
        StepFaultCase{"SocketOnTheHost", "socket", "error=EACCES:when=1",
                      linkFailure("permission denied"), "", false},
        StepFaultCase{"Bind", "bind", "error=EADDRINUSE:when=1",
                      linkFailure("address already in use")},
        StepFaultCase{"Getsockname", "getsockname", "error=ENOBUFS:when=1",
                      linkFailure("no buffer space available")},
        StepFaultCase{"Send", "sendto", "error=ECONNREFUSED:when=1",
                      linkFailure("connection refused")},
        StepFaultCase{"ReceiveFirst", "recvfrom", "error=ENOMEM:when=1",
                      linkFailure("cannot allocate memory")},
        StepFaultCase{"ReceiveLast", "recvfrom", "error=EIO:when=LAST",
                      linkFailure("input/output error")},
        StepFaultCase{"ReceiveUnknownError", "recvfrom", "error=133:when=1",
                      linkFailure("errno 133")},
        // The first interface's address listing fails; the second is reported.
        StepFaultCase{"FirstAddressSocket", "socket", "error=EMFILE:when=2",
                      firstAddressFailure("too many open files")},
        StepFaultCase{"FirstAddressBind", "bind", "error=EPERM:when=2",
                      firstAddressFailure("operation not permitted")},
        StepFaultCase{"FirstAddressReceive", "recvfrom", "error=EINTR:when=LAST+1",
                      firstAddressFailure("interrupted system call")},
        // The second of three fails: the first keeps its blank line, the
        // third its addresses.
        StepFaultCase{"SecondAddressSocket", "socket", "error=EMFILE:when=3",
                      "lo   65536 UP\n   127.0.0.1/8\n\n" + kBr0Header +
                          "  Error getting addresses: route ip+net: netlinkrib: too "
                          "many open files\n"
                          "br1  02:00:00:00:00:20 1500 DOWN\n   10.1.0.1/16\n\n",
                      kTwoLinks + "\nip link add br1 address 02:00:00:00:00:20 type bridge\n"
                                  "ip addr add 10.1.0.1/16 dev br1"},
        // Strict checking refused: the plain dump, the same report.
        StepFaultCase{"StrictCheckingRefused", "setsockopt", "error=ENOPROTOOPT",
                      "lo   65536 UP\n   127.0.0.1/8\n\n" + kBr0Header + "\n"}),
    [](const auto& info) { return info.param.label; });

// Every socket opened is closed, on every way out.
TEST(DescriptorTest, EveryNetlinkSocketIsClosedAfterEachInjectedFailure) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  struct Fault {
    std::string syscall;
    std::string injection;
    bool stdinClosed = false;  // so that the first socket is descriptor 0
  };
  const Fault faults[] = {
      {"socket", "error=EMFILE:when=2"},       {"bind", "error=EPERM:when=2"},
      {"getsockname", "error=EIO:when=2"},     {"sendto", "error=ENOBUFS:when=2"},
      {"recvfrom", "error=EIO:when=1"},        {"recvfrom", "error=EIO:when=6"},
      {"setsockopt", "error=ENOPROTOOPT"},     {"write", "error=EIO"},
      {"socket", "error=EMFILE:when=2", true},
  };
  // Lines such as "1234 socket(AF_NETLINK, ...) = 3" and "1234 close(3) = 0":
  // the descriptor a netlink socket call returned, or the one a close closed.
  auto resultOf = [](const std::string& line, const std::string& call) -> std::string {
    const std::size_t at = line.find(call);
    const std::size_t equals = line.rfind("= ");
    if (at == std::string::npos || equals == std::string::npos) return {};
    if (call == "close(") {
      if (line.compare(equals, 3, "= 0") != 0) return {};
      return line.substr(at + call.size(), line.find(')', at) - at - call.size());
    }
    const std::string fd = line.substr(equals + 2);
    // A failed call returns "-1 EMFILE (...)": no descriptor.
    return fd.find_first_not_of("0123456789") == std::string::npos ? fd : std::string();
  };
  for (const auto& [syscall, injection, stdinClosed] : faults) {
    std::vector<std::string> command = {reportBinary()};
    if (stdinClosed) command = {"sh", "-c", "exec \"$0\" <&-", reportBinary()};
    testing_support::TempFile trace;
    const ProcessResult result = runProcess(inNamespaceRun(
        kTwoLinks,
        underStrace({"-e", "trace=socket,close", "-e", "inject=" + syscall + ":" + injection},
                    command, trace.path())));
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    std::multiset<std::string> open;
    int sockets = 0;
    for (const std::string& line : trace.lines()) {
      if (const std::string fd = resultOf(line, "socket(AF_NETLINK, "); !fd.empty()) {
        open.insert(fd);
        ++sockets;
        // Nor would one outlive an exec.
        EXPECT_NE(line.find("SOCK_CLOEXEC"), std::string::npos) << line;
      } else if (const std::string fd = resultOf(line, "close("); open.count(fd)) {
        open.erase(open.find(fd));
      }
    }
    const std::string fault =
        syscall + " " + injection + (stdinClosed ? " with standard input closed" : "");
    EXPECT_GT(sockets, 0) << fault << ": " << trace.contents();
    EXPECT_TRUE(open.empty()) << fault << " left sockets open: " << trace.contents();
  }
}

// --- Environments ------------------------------------------------------------

// The eight colour variables, each set to the same 100,000 bytes, which hold
// every byte value but NUL.
std::vector<std::string> binaryValues() {
  std::string value;
  for (int i = 0; i < 100000; ++i)
    value.push_back(static_cast<char>(1 + (i * 37) % 255));
  std::vector<std::string> all;
  for (const char* name : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI", "GOOGLE_CLOUD_SHELL",
                           "TERM", "COLORTERM", "TERM_PROGRAM"}) {
    all.push_back(std::string(name) + "=" + value);
  }
  return all;
}

std::vector<std::string> binaryValuesWithoutNoColor() {
  std::vector<std::string> all = binaryValues();
  all.erase(all.begin());
  return all;
}

struct PipeColorCase {
  const char* label;
  std::vector<std::string> environment;  // besides PATH
  std::string expected;
};

void PrintTo(const PipeColorCase& c, std::ostream* os) {
  *os << c.label;
}

class PipeColorTest : public testing::TestWithParam<PipeColorCase> {};

TEST_P(PipeColorTest, ReportHasTheColorTheEnvironmentGives) {
  REQUIRE_NAMESPACES();
  const PipeColorCase& c = GetParam();
  ProcessOptions options = inNamespaceRun(kLoopback, {reportBinary()});
  options.environment = baseEnvironment(c.environment);
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, c.expected);
}

const std::string kBasic16LoopbackReport =
    "\x1b[1;94mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[92mUP\x1b[0m\n"
    "   \x1b[91m127.0.0.1/8\x1b[0m\n\n";

INSTANTIATE_TEST_SUITE_P(Environments, PipeColorTest,
                         testing::Values(
                             // Forced colour in a pipe is the 16 basic colours, whatever TERM says.
                             PipeColorCase{"ForcedAtA256ColorTerm",
                                           {"CLICOLOR_FORCE=1", "TERM=xterm-256color"},
                                           kBasic16LoopbackReport},
                             // Long binary values in all eight: NO_COLOR is set, so no colour.
                             PipeColorCase{"BinaryValuesInAllEight", binaryValues(),
                                           kLoopbackReport},
                             // Without NO_COLOR, a binary CLICOLOR_FORCE forces colour.
                             PipeColorCase{"BinaryValuesWithoutNoColor",
                                           binaryValuesWithoutNoColor(), kBasic16LoopbackReport}),
                         [](const auto& info) { return info.param.label; });

// --- Many links --------------------------------------------------------------

// The same namespace as `ip -j addr` shows it, laid out as the report would.
constexpr const char* kFromIpJson = R"jq(.[] |
  (if ((.address // "") | test("^[0:]*$")) then "" else .address end) as $hw |
  (if (.flags | index("UP")) then "UP" else "DOWN" end) as $state |
  "\(.ifname)  \($hw) \(.mtu) \($state)",
  (.addr_info[] | select(.family == "inet") | "   \(.local)/\(.prefixlen)"),
  "")jq";

TEST(ManyLinksTest, ThousandLinksMatchIpJson) {
  REQUIRE_TUN();
  REQUIRE_NAMESPACES();
  REQUIRE_WRITABLE_PROC_SYS();
  REQUIRE_FACILITY(testing_support::program("jq"));
  // Mostly tun devices, which the kernel tears down at once: 1,000 bridges
  // take it some 17 s, and every namespace made meanwhile waits for that.
  // Every hundredth link is a bridge, for hardware addresses to compare.
  // Without IPv6 the links come up several times faster; the report shows no
  // IPv6 address anyway.
  const std::string setup =
      "echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6\n"
      "ip link set lo up\n"
      "i=1; while [ $i -le 1000 ]; do\n"
      "  if [ $((i % 100)) -eq 0 ]; then echo \"link add t$i type bridge\"\n"
      "  else echo \"tuntap add dev t$i mode tun\"; fi\n"
      "  echo \"link set t$i up\"\n"
      "  echo \"addr add 10.$((i / 250 + 1)).$((i % 250)).1/24 dev t$i\"; i=$((i + 1))\n"
      "done | ip -batch -";
  const std::string script =
      std::string("\"$0\"; echo '--- ip ---'; ip -j addr | jq -r '") + kFromIpJson + "'";
  const ProcessResult result =
      runProcess(inNamespaceRun(setup, {"sh", "-c", script, reportBinary()}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::size_t split = result.out.find("--- ip ---\n");
  ASSERT_NE(split, std::string::npos);
  const std::string ours = result.out.substr(0, split);
  const std::string theirs = result.out.substr(split + 11);
  EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 3 * 1001);
  EXPECT_TRUE(ours == theirs) << "the reports differ";
}

// --- A busy link --------------------------------------------------------------

// x0 holds 3,001 addresses, over several datagrams of a dump, while a loop
// adds and deletes 10.2.0.1/16, which the kernel lists before all but the
// first of them. A reading that the kernel resumes by position after such a
// change repeats one address or skips one. Every run shows each of the 3,001
// exactly once, or says in x0's failure line that the host kept changing.
// This shows the rule holding against a real kernel, but it cannot guard it:
// only a change that lands between two datagrams of one reading shows the
// fault, and nothing makes one land there, so a program that takes every
// reading as it comes may pass all its runs. The readings' unit tests in
// netlink_test.cpp are the guard.
TEST(BusyLinkTest, EachStableAddressExactlyOnceWhileAnotherComesAndGoes) {
  REQUIRE_NAMESPACES();
  constexpr int kAddresses = 3001;
  constexpr int kRuns = 40;
  const std::string setup =
      "ip link add x0 type veth peer name x1\n"
      "ip link set x0 up\n"
      "i=0; while [ $i -lt " +
      std::to_string(kAddresses) +
      " ]; do\n"
      "  echo \"addr add 10.1.$((i / 256)).$((i % 256))/16 dev x0\"; i=$((i + 1))\n"
      "done | ip -batch -";
  // The loop, which a shell starts with SIGINT ignored, ends with the
  // namespace's processes, however the runs end.
  const std::string runs =
      "while :; do ip addr add 10.2.0.1/16 dev x0; ip addr del 10.2.0.1/16 dev x0; done "
      ">/dev/null 2>&1 &\n"
      "i=0; while [ $i -lt " +
      std::to_string(kRuns) +
      " ]; do\n"
      "  \"$0\" || exit 1; echo --; i=$((i + 1))\n"
      "done";
  const ProcessResult result =
      runProcess(inNamespaceRun(setup, {"sh", "-c", runs, reportBinary()}));
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");

  std::set<std::string> stable;
  for (int i = 0; i < kAddresses; ++i)
    stable.insert("   10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "/16");
  const BusyRuns tally =
      tallyBusyRuns(result.out, "x0", stable, kAddressesKeptChanging, {"   10.2.0.1/16"});
  EXPECT_EQ(tally.wrong, "");
  EXPECT_EQ(tally.whole + tally.failed, kRuns);
  // Giving up is for a host that never lets a reading through.
  EXPECT_GT(tally.whole, 0);
}

// --- Memory -------------------------------------------------------------------

// The program under an address-space limit (RLIMIT_AS) raised step by step,
// from one too small for it to start to one that holds the whole report of
// 100 veth pairs and a bridge with 300 addresses. Once it starts, every run
// ends with status 0 and the whole report or one whose listings failed for
// memory, or with status 1 and a report cut at the end of a line; nothing
// goes to standard error. Below that, the loader or the C library fails
// before main: the kernel kills the program with SIGSEGV when it cannot map
// it; a static program's C library exits with status 127 when it cannot
// allocate its thread-local storage, and dies of SIGSEGV when its first
// allocation fails; the dynamic loader exits with status 127 when it cannot
// map a library or allocate while it relocates one; older C libraries abort.
// Each of those but SIGSEGV says so on standard error.
//
// The C library's heap grows a page at a time (top_pad=0), where it would
// grow by 128 KiB ahead: so a listing fails at as many limits as its memory
// has pages, and a few links and addresses are enough for each listing to
// fail at some limit.
TEST(OutOfMemoryTest, EveryAddressSpaceLimitEndsWithAReport) {
#ifdef IFREPORT_SANITIZED
  SKIP_TEST("AddressSanitizer reserves more address space than any limit here leaves");
#endif
  REQUIRE_NAMESPACES();
  REQUIRE_FACILITY(testing_support::program("prlimit"));
  const std::string setup =
      manyAddresses(300) +
      "\ni=1; while [ $i -le 100 ]; do echo \"link add va$i type veth peer name vb$i\"; "
      "i=$((i + 1)); done | ip -batch -";
  // The report without a limit first, as from a limit of 0. Then limits grow
  // by a quarter until the program writes anything; the smallest limit at
  // which it does is found by halving, to a page; and from the page below
  // it, limits grow by a page until the report is whole. (Veth pairs get new
  // hardware addresses in every namespace.) The shell that reports a death
  // by a signal on its standard error is not the one that runs the program.
  const std::string sweep = R"sh(
export GLIBC_TUNABLES=glibc.malloc.top_pad=0
whole=$(mktemp); out=$(mktemp); err=$(mktemp)
"$0" > "$whole" 2> "$err"
echo "@@ 0 $? $(wc -c < "$whole") $(wc -c < "$err")"; cat "$whole" "$err"
run() {
  status=0
  sh -c 'exec prlimit --as="$1" "$2" > "$3" 2> "$4"' sh $(($1 * 1024)) "$0" "$out" "$err" ||
    status=$?
  echo "@@ $1 $status $(wc -c < "$out") $(wc -c < "$err")"; cat "$out" "$err"
}
limit=256; last=$limit
while [ $limit -lt 1048576 ]; do
  run $limit; [ -s "$out" ] && break; last=$limit; limit=$((limit + limit / 4))
done
low=$last; high=$limit
while [ $((high - low)) -gt 4 ]; do
  limit=$(((low + high) / 2)); run $limit
  if [ -s "$out" ]; then high=$limit; else low=$limit; fi
done
limit=$low
while [ $limit -lt 1048576 ]; do
  run $limit; cmp -s "$out" "$whole" && break; limit=$((limit + 4))
done
rm -f "$whole" "$out" "$err"
)sh";
  const ProcessResult result =
      runProcess(inNamespaceRun(setup, {"sh", "-c", sweep, reportBinary()}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Each run at a limit in KiB; the first, at 0, without one.
  std::vector<SweepRun> runs = sweepRuns(result.out);
  ASSERT_GE(runs.size(), 3u) << result.out.substr(0, 2000);
  const std::string whole = runs.front().out;
  ASSERT_EQ(runs.front().status, 0) << runs.front().err;
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3 + 302 + 2 * 200);
  runs.erase(runs.begin());
  std::stable_sort(runs.begin(), runs.end(),
                   [](const SweepRun& a, const SweepRun& b) { return a.at < b.at; });

  bool started = false;
  std::map<std::string, int> seen;
  for (const SweepRun& run : runs) {
    const std::string what = "at " + std::to_string(run.at) + " KiB, status " +
                             std::to_string(run.status) + ", stderr [" + run.err + "]";
    started = started || !run.out.empty() || run.status == 0 || run.status == 1;
    if (!started) {
      const bool killedBySegv = run.status == 128 + SIGSEGV && run.err.empty();
      const bool loaderFailed = run.status == 127 && !run.err.empty();
      // Older C libraries abort with a message of their own; the C++
      // runtime's is the program's fault.
      const bool libraryAborted = run.status == 128 + SIGABRT && !run.err.empty() &&
                                  run.err.find("terminate called") == std::string::npos;
      EXPECT_TRUE(killedBySegv || loaderFailed || libraryAborted) << "before main, " << what;
      continue;
    }
    EXPECT_TRUE(run.status == 0 || run.status == 1) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_TRUE(testing_support::isWholeOrCutReport(whole, run.out, run.status == 1)) << what;
    if (run.out.rfind("Error: route", 0) == 0) ++seen["link listing failed"];
    if (run.out.find("  Error getting addresses: ") != std::string::npos)
      ++seen["address listing failed"];
    if (run.out == whole) ++seen["whole report"];
  }
  EXPECT_EQ(runs.back().out, whole);
  for (const char* end : {"link listing failed", "address listing failed", "whole report"})
    EXPECT_GT(seen[end], 0) << end << " in none of " << runs.size() << " runs";
}

// A dynamically linked build of the program (the installed one, where that
// is under test): valgrind cannot see the allocator inside a static one, nor
// run a sanitizer build.
std::string memcheckBinary() {
#ifdef IFREPORT_MEMCHECK_BINARY
  return IFREPORT_MEMCHECK_BINARY;
#else
  return {};
#endif
}

// valgrind finds no error and no leak in a report of bridges, veths, a name
// with an escape sequence and a link message larger than a page, and, where
// withTun, a tun device besides. Without gdbserver, whose pipes in /tmp are
// named by the process ID: in each test's PID namespace the program has the
// same one.
void expectNoMemcheckFinding(bool withTun) {
  if (memcheckBinary().empty()) SKIP_TEST("valgrind cannot run a sanitizer build");
  REQUIRE_FACILITY(testing_support::program("valgrind"));
  REQUIRE_PROC();
  if (withTun) REQUIRE_TUN();
  REQUIRE_NAMESPACES();
  const std::string setup =
      manyAddresses(100) +
      "\nip link add b1 type bridge\n"
      "ip -6 addr add 2001:db8::1/64 dev b1 nodad\n"
      "ip -6 addr add ::ffff:198.51.100.7/120 dev b1 nodad\n"
      "ip link add v0 type veth peer name v1\n"
      "ip addr add 192.0.2.1 peer 192.0.2.2/32 dev v0\n" +
      (withTun ? "ip tuntap add dev tun0 mode tun\n" : "") +
      "ip link add \"$(printf 'e\\033[31mX')\" type bridge\n"
      "for i in $(seq 10 49); do ip link property add dev b1 altname \"a$i$(printf '%098d' 0)\"; "
      "done";
  // A folder of its own for valgrind's files: in PID namespaces of their
  // own, two valgrinds have the same process ID and can pick the same names.
  std::string folder = "/tmp/ifreport-memcheck-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
  const ProcessResult result = runProcess(inNamespaceRun(
      setup, {"env", "TMPDIR=" + folder, "valgrind", "-q", "--vgdb=no", "--error-exitcode=99",
              "--leak-check=full", "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
              "--suppressions=" IFREPORT_MEMCHECK_SUPPRESSIONS, memcheckBinary()}));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("e\\x1b[31mX"), std::string::npos);
}

TEST(MemcheckTest, ValgrindFindsNoErrorAndNoLeak) {
  expectNoMemcheckFinding(true);
}

// The same without the tun device, so that a testbed without /dev/net/tun
// still runs the program under valgrind.
TEST(MemcheckTest, ValgrindFindsNoErrorAndNoLeakWithoutTun) {
  expectNoMemcheckFinding(false);
}

}  // namespace
}  // namespace ifreport
