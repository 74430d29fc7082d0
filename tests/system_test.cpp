// The built binary against the real kernel (in network namespaces made here),
// a real pseudo-terminal, real pipes and injected system-call failures.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "kernel_fixtures.h"

namespace ifreport {
namespace {

using testing_support::baseEnvironment;
using testing_support::expectCleanReport;
using testing_support::inNamespace;
using testing_support::kLongAddressDump;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::Receive;
using testing_support::receiveIn;
using testing_support::reportBinary;
using testing_support::runProcess;
using testing_support::StdoutKind;
using testing_support::underStrace;

// How the address dumps are asked for: filtered by the kernel, or the plain
// dump of every address that kernels before 4.20 get, forced here by failing
// the strict-checking socket option.
enum class AddressDump { Filtered, Fallback };

std::vector<std::string> reportCommand(AddressDump mode) {
  if (mode == AddressDump::Filtered) return {reportBinary()};
  return underStrace({"-e", "trace=setsockopt", "-e", "inject=setsockopt:error=ENOPROTOOPT"},
                     {reportBinary()});
}

ProcessResult runInNamespace(const std::string& setup, std::vector<std::string> environment = {},
                             AddressDump mode = AddressDump::Filtered) {
  ProcessOptions options;
  options.argv = inNamespace(setup, reportCommand(mode));
  options.environment = baseEnvironment(std::move(environment));
  return runProcess(options);
}

// Every kernel fixture gives the same bytes with and without kernel filtering.
class KernelTest : public testing::TestWithParam<AddressDump> {
 protected:
  void SetUp() override {
    REQUIRE_NAMESPACES();
    if (GetParam() == AddressDump::Fallback) {
      REQUIRE_STRACE();
    }
  }
  ProcessResult run(const std::string& setup) { return runInNamespace(setup, {}, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(AddressDumps, KernelTest,
                         testing::Values(AddressDump::Filtered, AddressDump::Fallback),
                         [](const testing::TestParamInfo<AddressDump>& info) {
                           return info.param == AddressDump::Filtered ? "Filtered" : "Fallback";
                         });

TEST_P(KernelTest, FreshNamespaceHasOnlyLoopbackDown) {
  expectCleanReport(run(":"), "lo   65536 DOWN\n\n");
}

TEST_P(KernelTest, LoopbackUp) {
  expectCleanReport(run("ip link set lo up"), "lo   65536 UP\n   127.0.0.1/8\n\n");
}

// Bridge, veth pair, tun, a bridge whose link message needs a datagram larger
// than a page, a name carrying an escape sequence, one that spells the same
// escape out in plain characters, and one holding a right-to-left override.
constexpr const char* kVariedLinks = R"sh(
ip link set lo up
ip link add br0 address 02:00:00:00:00:10 type bridge
ip addr add 10.0.0.1/24 dev br0
ip addr add 172.16.5.9/12 dev br0
ip addr add 10.0.0.2/24 dev br0
ip -6 addr add 2001:db8::1/64 dev br0 nodad
ip -6 addr add ::ffff:198.51.100.7/120 dev br0 nodad
ip -6 addr add ::ffff:198.51.100.8/64 dev br0 nodad
ip link set br0 mtu 1400 up
ip link add v0 address 02:00:00:00:00:01 type veth peer name v1 address 02:00:00:00:00:02
ip addr add 192.0.2.1 peer 192.0.2.2/32 dev v0
ip link set v0 up
ip tuntap add dev tun0 mode tun
ip addr add 100.64.0.1/10 dev tun0
ip link add br1 address 02:00:00:00:00:20 type bridge
for i in $(seq 10 49); do ip link property add dev br1 altname "a$i$(printf '%098d' 0)"; done
ip link add "$(printf 'e\033[31mX')" address 02:00:00:00:00:30 type bridge
ip link add 'e\x1b[31mX' address 02:00:00:00:00:40 type bridge
ip link add "$(printf 'rtl\342\200\256x')" address 02:00:00:00:00:50 type bridge
)sh";

TEST_P(KernelTest, VariedLinksWholeOutput) {
  REQUIRE_TUN();
  expectCleanReport(run(kVariedLinks),
                    "lo   65536 UP\n"
                    "   127.0.0.1/8\n"
                    "\n"
                    "br0  02:00:00:00:00:10 1400 UP\n"
                    "   10.0.0.1/24\n"
                    "   172.16.5.9/12\n"
                    "   10.0.0.2/24\n"
                    "   198.51.100.8/0\n"
                    "   198.51.100.7/24\n"
                    "\n"
                    "v1  02:00:00:00:00:02 1500 DOWN\n"
                    "\n"
                    "v0  02:00:00:00:00:01 1500 UP\n"
                    "   192.0.2.1/32\n"
                    "\n"
                    "tun0   1500 DOWN\n"
                    "   100.64.0.1/10\n"
                    "\n"
                    "br1  02:00:00:00:00:20 1500 DOWN\n"
                    "\n"
                    "e\\x1b[31mX  02:00:00:00:00:30 1500 DOWN\n"
                    "\n"
                    "e\\x5cx1b[31mX  02:00:00:00:00:40 1500 DOWN\n"
                    "\n"
                    "rtl\\xe2\\x80\\xaex  02:00:00:00:00:50 1500 DOWN\n"
                    "\n");
}

// Names that would look alike, or blank, on a terminal: eth0, eth0 with a
// zero width space, one made of U+FEFF alone, one with a soft hyphen; and
// one with a combining acute accent, which stays.
TEST_P(KernelTest, InvisibleCharactersInNamesAreShownAsBytes) {
  expectCleanReport(
      run("ip link add eth0 address 02:00:00:00:00:01 type bridge\n"
          "ip link add \"$(printf 'eth0\342\200\213')\" address 02:00:00:00:00:02 "
          "type bridge\n"
          "ip link add \"$(printf '\357\273\277')\" address 02:00:00:00:00:03 type "
          "bridge\n"
          "ip link add \"$(printf 'br\302\255x')\" address 02:00:00:00:00:04 type "
          "bridge\n"
          "ip link add \"$(printf 'e\314\201')\" address 02:00:00:00:00:05 type bridge"),
      "lo   65536 DOWN\n\n"
      "eth0  02:00:00:00:00:01 1500 DOWN\n\n"
      "eth0\\xe2\\x80\\x8b  02:00:00:00:00:02 1500 DOWN\n\n"
      "\\xef\\xbb\\xbf  02:00:00:00:00:03 1500 DOWN\n\n"
      "br\\xc2\\xadx  02:00:00:00:00:04 1500 DOWN\n\n"
      "e\xcc\x81  02:00:00:00:00:05 1500 DOWN\n\n");
}

// The kernel makes the first part of a dump while the request is sent; a first
// link larger than a page must still be listed, and the links after it.
TEST_P(KernelTest, FirstLinkLargerThanAPage) {
  expectCleanReport(run("for i in $(seq 10 49); do\n"
                        "  ip link property add dev lo altname \"b$i$(printf '%098d' 0)\"\n"
                        "done\n"
                        "ip link add br0 address 02:00:00:00:00:10 type bridge"),
                    "lo   65536 DOWN\n\nbr0  02:00:00:00:00:10 1500 DOWN\n\n");
}

// A link message larger than the exchange's 32 KiB receive buffer: v1's 400
// alternative names of 121 bytes are some 51 KiB of attributes alone. Its
// datagram cannot fit the first receive, so the dump is made again into a
// buffer of the exchange's own, which every later dump of the run uses too.
TEST_P(KernelTest, LinkLargerThanTheReceiveBuffer) {
  expectCleanReport(run("ip link set lo up\n"
                        "ip link add v0 address 02:00:00:00:00:01 type veth peer name v1 address "
                        "02:00:00:00:00:02\n"
                        "ip addr add 198.51.100.1/24 dev v1\n"
                        "ip addr add 192.0.2.1/24 dev v0\n"
                        "zeros=$(printf '%0114d' 0); i=100; while [ $i -lt 500 ]; do\n"
                        "  echo \"link property add dev v1 altname v1-$i-$zeros\"; i=$((i + 1))\n"
                        "done | ip -batch -"),
                    "lo   65536 UP\n"
                    "   127.0.0.1/8\n"
                    "\n"
                    "v1  02:00:00:00:00:02 1500 DOWN\n"
                    "   198.51.100.1/24\n"
                    "\n"
                    "v0  02:00:00:00:00:01 1500 DOWN\n"
                    "   192.0.2.1/24\n"
                    "\n");
}

// Indexes keep growing on a host that makes many links, past what 16 bits
// hold: an interface is matched to its addresses by the whole index.
TEST_P(KernelTest, InterfaceIndexesAbove32767) {
  expectCleanReport(
      run("ip link set lo up\n"
          "ip link add v0 index 40000 address 02:00:00:00:00:01 type veth peer name v1 "
          "index 40001 address 02:00:00:00:00:02\n"
          "ip addr add 192.0.2.1/24 dev v0\n"
          "ip addr add 198.51.100.1/24 dev v1\n"
          "ip link set v0 up"),
      "lo   65536 UP\n"
      "   127.0.0.1/8\n"
      "\n"
      "v0  02:00:00:00:00:01 1500 UP\n"
      "   192.0.2.1/24\n"
      "\n"
      "v1  02:00:00:00:00:02 1500 DOWN\n"
      "   198.51.100.1/24\n"
      "\n");
}

// --- The requests as they go to the kernel ----------------------------------

// The bytes of the given structs, in the host's order as the kernel reads them.
template <typename... Parts>
std::string bytesOf(const Parts&... parts) {
  std::string out;
  (out.append(reinterpret_cast<const char*>(&parts), sizeof(parts)), ...);
  return out;
}

nlmsghdr dumpHeader(std::uint16_t type, std::uint32_t length, std::uint32_t sequence = 1) {
  nlmsghdr header{};
  header.nlmsg_len = length;
  header.nlmsg_type = type;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header.nlmsg_seq = sequence;
  header.nlmsg_pid = 0;
  return header;
}

std::string hexOf(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xf];
    hex += ' ';
  }
  return hex;
}

// The data of every sendto in a trace made with -e write=all: strace follows
// each call with lines such as " | 00000  28 00 00 00 12 00 01 03  01 00 ...",
// sixteen bytes in fixed columns after the offset, then their characters.
std::vector<std::string> sentIn(const std::vector<std::string>& trace) {
  std::vector<std::string> sent;
  for (const std::string& line : trace) {
    if (line.find("sendto(") != std::string::npos) {
      sent.emplace_back();
    } else if (line.rfind(" | ", 0) == 0 && !sent.empty()) {
      const std::string columns = line.substr(10, 16 * 3 + 1);
      std::size_t at = 0;
      while ((at = columns.find_first_not_of(' ', at)) != std::string::npos) {
        const std::string pair = columns.substr(at, 2);
        if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
          break;
        sent.back() += static_cast<char>(std::stoi(pair, nullptr, 16));
        at += 2;
      }
    }
  }
  return sent;
}

// Every request is a dump (NLM_F_REQUEST | NLM_F_DUMP and nothing else) with
// port id 0, sent to the kernel: the link dump for family AF_UNSPEC with its
// extension mask, then lo's address dumps, where the kernel checks strictly
// filtered by lo's index, for AF_INET (sequence 1) then AF_INET6 (sequence 2)
// on the same socket, else the plain rtgenmsg one for AF_UNSPEC.
TEST(RequestTest, BothDumpsAsSent) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  const rtattr maskHeader{RTA_LENGTH(4), IFLA_EXT_MASK};
  const std::uint32_t mask = RTEXT_FILTER_SKIP_STATS;
  const std::string linkDump = bytesOf(dumpHeader(RTM_GETLINK, 40), link, maskHeader, mask);
  ifaddrmsg ipv4{};
  ipv4.ifa_family = AF_INET;
  ipv4.ifa_index = 1;
  ifaddrmsg ipv6 = ipv4;
  ipv6.ifa_family = AF_INET6;
  rtgenmsg family{};
  family.rtgen_family = AF_UNSPEC;
  struct RequestCase {
    AddressDump mode;
    std::vector<std::string> requests;
  };
  const RequestCase cases[] = {
      {AddressDump::Filtered,
       {linkDump, bytesOf(dumpHeader(RTM_GETADDR, 24), ipv4),
        bytesOf(dumpHeader(RTM_GETADDR, 24, 2), ipv6)}},
      {AddressDump::Fallback, {linkDump, bytesOf(dumpHeader(RTM_GETADDR, 17), family)}},
  };
  for (const RequestCase& c : cases) {
    const char* mode = c.mode == AddressDump::Filtered ? "filtered" : "fallback";
    std::vector<std::string> strace = {"-e", "trace=setsockopt,sendto", "-e", "write=all"};
    if (c.mode == AddressDump::Fallback) {
      strace.insert(strace.end(), {"-e", "inject=setsockopt:error=ENOPROTOOPT"});
    }
    testing_support::TempFile trace;
    ProcessOptions options;
    options.argv =
        inNamespace("ip link set lo up", underStrace(strace, {reportBinary()}, trace.path()));
    options.environment = baseEnvironment();
    expectCleanReport(runProcess(options), "lo   65536 UP\n   127.0.0.1/8\n\n");
    const std::vector<std::string> sent = sentIn(trace.lines());
    ASSERT_EQ(sent.size(), c.requests.size()) << mode << ":\n" << trace.contents();
    for (std::size_t i = 0; i < sent.size(); ++i)
      EXPECT_EQ(hexOf(sent[i]), hexOf(c.requests[i])) << mode << ", request " << i;
    for (const std::string& line : trace.lines()) {
      if (line.find("sendto(") == std::string::npos) continue;
      EXPECT_NE(line.find("{sa_family=AF_NETLINK, nl_pid=0, nl_groups=00000000}"),
                std::string::npos)
          << mode << ": not sent to the kernel: " << line;
    }
  }
}

// Each address dump asks the kernel for its interface's addresses alone, so
// the run stays linear in the number of interfaces: lo's dump carries none of
// br0's 300 addresses. br0's span several datagrams, which the kernel does not
// mark when the list changes under a filtered dump, so they are read again as
// the plain dump, which it marks. Bytes received per dump, one socket each.
TEST(FilteredDumpTest, AnAddressDumpCarriesOnlyItsInterfacesAddresses) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  testing_support::TempFile trace;
  ProcessOptions options;
  options.argv = inNamespace(kLongAddressDump, underStrace({"-e", "trace=socket,recvfrom"},
                                                           {reportBinary()}, trace.path()));
  options.environment = baseEnvironment();
  const ProcessResult result = runProcess(options);
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  std::vector<unsigned long> received;
  for (const std::string& line : trace.lines()) {
    if (line.find("socket(AF_NETLINK") != std::string::npos) received.push_back(0);
    if (const std::optional<Receive> receive = receiveIn(line); receive && !received.empty())
      received.back() += receive->length;
  }
  // The links, then lo's addresses, br0's, and every address.
  ASSERT_EQ(received.size(), 4u) << trace.contents();
  EXPECT_LT(10 * received[1], received[2]) << trace.contents();
  EXPECT_GT(received[3], received[2]) << trace.contents();
}

// A small stack limit leaves the report as it is: the receive buffer is in
// static storage, not on the stack. 32 KiB with the tests' environment; 20
// KiB with none at all, where the kernel's random placement of the stack top
// still leaves room in every run (at 16 KiB, as `ip -br addr` manages, some
// runs of either program start with too little). br0's addresses take the
// plain dump as well.
TEST(SmallStackTest, ReportIsWholeUnderASmallStackLimit) {
#ifdef IFREPORT_SANITIZED
  SKIP_TEST("a sanitizer's runtime needs more stack than a small limit leaves");
#endif
  REQUIRE_NAMESPACES();
  const ProcessResult usual = testing_support::runReportInNamespace(kLongAddressDump);
  ASSERT_EQ(usual.exitCode, 0) << usual.describe();
  const std::pair<const char*, const char*> limits[] = {{"32", ""}, {"20", "env -i "}};
  for (const auto& [kib, environment] : limits) {
    ProcessOptions options;
    options.argv = inNamespace(
        kLongAddressDump,
        {"sh", "-c", std::string("ulimit -s ") + kib + " && exec " + environment + "\"$0\"",
         reportBinary()});
    options.environment = baseEnvironment();
    SCOPED_TRACE(std::string(kib) + " KiB " + (*environment == 0 ? "" : "without environment"));
    expectCleanReport(runProcess(options), usual.out);
  }
}

TEST(ColorTest, ForcedColorIntoAPipeIsBasic16) {
  REQUIRE_NAMESPACES();
  expectCleanReport(
      runInNamespace("ip link set lo up", {"CLICOLOR_FORCE=1", "TERM=xterm-256color"}),
      "\x1b[1;94mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[92mUP\x1b[0m\n"
      "   \x1b[91m127.0.0.1/8\x1b[0m\n"
      "\n");
}

TEST(TerminalTest, TypicalRunThroughAPseudoTerminal) {
  REQUIRE_NAMESPACES();
  REQUIRE_PSEUDO_TERMINALS();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Raw output, so the bytes read are the bytes written (no LF to CR LF).
  termios attributes;
  ASSERT_EQ(tcgetattr(slave, &attributes), 0);
  cfmakeraw(&attributes);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &attributes), 0);

  ProcessOptions options;
  options.argv = inNamespace(
      "ip link set lo up\n"
      "ip link add eth0 address 52:54:00:12:34:56 type bridge\n"
      "ip addr add 192.168.1.10/24 dev eth0\n"
      "ip link set eth0 up",
      {reportBinary()});
  options.environment = baseEnvironment({"TERM=xterm-256color"});
  options.stdoutKind = StdoutKind::Given;
  options.stdoutFd = slave;
  options.captureFd = master;
  const ProcessResult result = runProcess(options);
  close(master);
  expectCleanReport(
      result,
      "\x1b[1;38;5;63mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[38;5;42mUP\x1b[0m\n"
      "   \x1b[38;5;203m127.0.0.1/8\x1b[0m\n"
      "\n"
      "\x1b[1;38;5;63meth0\x1b[0m \x1b[2m 52:54:00:12:34:56\x1b[0m\x1b[2m 1500\x1b[0m "
      "\x1b[38;5;42mUP\x1b[0m\n"
      "   \x1b[38;5;203m192.168.1.10/24\x1b[0m\n"
      "\n");
}

std::vector<std::string> traced(const std::string& injection) {
  return underStrace({"-e", "trace=socket", "-e", "inject=" + injection}, {reportBinary()});
}

TEST(FailureTest, InterfaceListingFailsWithItsLineAndStatusZero) {
  REQUIRE_STRACE();
  ProcessOptions options;
  options.argv = traced("socket:error=EACCES:when=1");
  options.environment = baseEnvironment();
  expectCleanReport(runProcess(options), "Error: route ip+net: netlinkrib: permission denied\n");
}

TEST(FailureTest, SecondInterfacesAddressListingFails) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  ProcessOptions options;
  options.argv = inNamespace(
      "ip link set lo up\n"
      "ip link add br0 address 02:00:00:00:00:10 type bridge\n"
      "ip link add br1 address 02:00:00:00:00:20 type bridge\n"
      "ip addr add 10.1.0.1/16 dev br1",
      traced("socket:error=EMFILE:when=3"));
  options.environment = baseEnvironment();
  expectCleanReport(runProcess(options),
                    "lo   65536 UP\n"
                    "   127.0.0.1/8\n"
                    "\n"
                    "br0  02:00:00:00:00:10 1500 DOWN\n"
                    "  Error getting addresses: route ip+net: netlinkrib: too many open files\n"
                    "br1  02:00:00:00:00:20 1500 DOWN\n"
                    "   10.1.0.1/16\n"
                    "\n");
}

TEST(OutputTest, BrokenPipeKillsBySigpipeEvenWhenIgnored) {
  for (const char* disposition : {"default", "ignored"}) {
    ProcessOptions options;
    options.argv = {START_WITH_SIGPIPE, disposition, reportBinary()};
    options.environment = baseEnvironment();
    options.stdoutKind = StdoutKind::ReaderGone;
    const ProcessResult result = runProcess(options);
    EXPECT_EQ(result.termSignal, SIGPIPE) << disposition << ": " << result.describe();
    EXPECT_EQ(result.err, "");
  }
}

// The first process of a PID namespace, as in a container, cannot be killed
// by a signal it raises itself: the kernel drops it and raise() returns. The
// program then exits with the status a shell gives a death by SIGPIPE.
TEST(OutputTest, BrokenPipeAsTheFirstProcessOfAPidNamespaceExitsWith141) {
  REQUIRE_NAMESPACES();
  ProcessOptions options;
  options.argv = inNamespace(":", {"unshare", "--pid", "--fork", reportBinary()});
  options.environment = baseEnvironment();
  options.stdoutKind = StdoutKind::ReaderGone;
  const ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 128 + SIGPIPE) << result.describe();
  EXPECT_EQ(result.err, "");
}

TEST(OutputTest, FullDiskAndClosedStdoutEndWithStatusZeroAndNoStderr) {
  for (const StdoutKind kind : {StdoutKind::DevFull, StdoutKind::Closed}) {
    ProcessOptions options;
    options.argv = {reportBinary()};
    options.environment = baseEnvironment();
    options.stdoutKind = kind;
    const ProcessResult result = runProcess(options);
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace ifreport
