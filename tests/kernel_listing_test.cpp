// The listing library against the real kernel, in network namespaces made
// here: through a probe program whose receive buffer a test chooses, and
// directly. These build the listing from this tree, so the package's tests
// of the installed program leave them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "kernel_fixtures.h"
#include "netlink/netlink.h"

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
using testing_support::runProcess;
using testing_support::runReportInNamespace;
using testing_support::underStrace;

// Datagrams that do not fit the receive buffer are never parsed: the dump is
// made again with a larger one, and the report comes out whole. The first
// link is larger than a page, br1, the last, larger than the links before it
// together, and the address dump of br0 spans several datagrams, so it is
// read again as the plain dump. A probe whose buffer starts at 16 bytes has
// every first datagram cut, and then the link dump's second, after its first
// was taken; one that starts a byte short of the first datagram needs a
// single attempt more.
TEST(ReceiveBufferTest, SmallFirstBuffersStillGiveTheWholeReport) {
  REQUIRE_TUN();
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  const std::string setup =
      "for i in $(seq 10 49); do\n"
      "  ip link property add dev lo altname \"b$i$(printf '%098d' 0)\"\n"
      "done\n" +
      kLongAddressDump +
      "\nip tuntap add dev tun0 mode tun\n"
      "ip link add br1 address 02:00:00:00:00:20 type bridge\n"
      "for i in $(seq 10 89); do\n"
      "  ip link property add dev br1 altname \"a$i$(printf '%098d' 0)\"\n"
      "done";
  const ProcessResult usual = runReportInNamespace(setup);
  ASSERT_EQ(usual.exitCode, 0) << usual.describe();
  ASSERT_GT(usual.out.size(), 4000u);
  // The link dump, one address dump for each header line, and br0's plain
  // one.
  int dumps = 2;
  for (std::size_t at = 0; at < usual.out.size(); at = usual.out.find('\n', at) + 1)
    dumps += usual.out[at] != ' ' && usual.out[at] != '\n';

  unsigned long first = 16;
  for (const char* start : {"tiny", "a byte short"}) {
    testing_support::TempFile trace;
    ProcessOptions options;
    options.argv =
        inNamespace(setup, underStrace({"-e", "trace=socket,recvfrom"},
                                       {LISTING_PROBE, std::to_string(first)}, trace.path()));
    options.environment = baseEnvironment();
    expectCleanReport(runProcess(options), usual.out);
    int sockets = 0;
    int cut = 0;
    unsigned long firstLength = 0;
    unsigned long longest = 0;
    for (const std::string& line : trace.lines()) {
      sockets += line.find("socket(AF_NETLINK") != std::string::npos;
      if (const std::optional<Receive> receive = receiveIn(line)) {
        cut += receive->length > receive->asked;
        if (firstLength == 0) firstLength = receive->length;
        longest = std::max(longest, receive->length);
      }
    }
    // One attempt more for each cut datagram, and for nothing else: a
    // datagram that just fits is taken as it is.
    EXPECT_GT(cut, 0) << start << ":\n" << trace.contents();
    EXPECT_EQ(sockets, dumps + cut) << start << ":\n" << trace.contents();
    // Each cut at least doubles the buffer, so the attempts stay few.
    int doublings = 0;
    for (unsigned long length = first; length < longest; length *= 2)
      ++doublings;
    EXPECT_LE(cut, doublings) << start << ":\n" << trace.contents();
    first = firstLength - 1;
  }
}

// Only the kernel's datagrams are part of a reply. The probe's other socket
// sends an NLMSG_ERROR, addressed as the kernel's reply to the exchange, at
// every datagram the exchange receives; br0's address dump is long enough
// for some of them to arrive before its end.
TEST(SenderTest, DatagramsFromAnotherSocketAreNoPartOfTheReply) {
  REQUIRE_NAMESPACES();
  REQUIRE_STRACE();
  const ProcessResult usual = runReportInNamespace(kLongAddressDump);
  ASSERT_EQ(usual.exitCode, 0) << usual.describe();
  testing_support::TempFile trace;
  ProcessOptions options;
  options.argv = inNamespace(
      kLongAddressDump,
      underStrace({"-e", "trace=recvfrom"}, {LISTING_PROBE, "32768", "spoof"}, trace.path()));
  options.environment = baseEnvironment();
  expectCleanReport(runProcess(options), usual.out);
  int spoofed = 0;
  for (const std::string& line : trace.lines()) {
    spoofed += line.find("recvfrom(") != std::string::npos &&
               line.find("sa_family=AF_NETLINK, nl_pid=") != std::string::npos &&
               line.find("nl_pid=0,") == std::string::npos;
  }
  EXPECT_GT(spoofed, 0) << "no spoofed datagram arrived before the end of a dump:\n"
                        << trace.contents();
}

// An interface that goes between the link dump and its address dump: the
// filtered dump ends with ENODEV, which is an empty list.
TEST(VanishedInterfaceTest, HasNoAddressesAndNoFailure) {
  NetInterface gone;
  gone.index = 0x7ffffff0;
  const auto addrs = listAddresses(gone);
  ASSERT_TRUE(addrs.ok()) << addrs.failure().text;
  EXPECT_TRUE(addrs.value().empty());
}

}  // namespace
}  // namespace ifreport
