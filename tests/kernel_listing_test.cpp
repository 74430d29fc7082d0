// The listing library against the real kernel, in network namespaces made
// here: through a probe program whose receive buffer a test chooses, and
// directly. These build the listing from this tree, so the package's tests
// of the installed program leave them out.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "kernel_fixtures.h"
#include "netlink/exchange.h"
#include "netlink/netlink.h"

// Counts the allocations of a receive buffer's size or more while asked to.
namespace {
std::atomic<bool> countingLarge{false};
std::atomic<int> largeAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (countingLarge && size >= ifreport::Exchange::kDefaultBufferSize) ++largeAllocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Not inlined where a vector frees its bytes, so that the compiler does not
// take the free for one of memory that the default operator new gave.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace ifreport {
namespace {

using testing_support::baseEnvironment;
using testing_support::BusyRuns;
using testing_support::expectCleanReport;
using testing_support::inNamespace;
using testing_support::kAddressesKeptChanging;
using testing_support::kLongAddressDump;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::Receive;
using testing_support::receiveIn;
using testing_support::runProcess;
using testing_support::runReportInNamespace;
using testing_support::tallyBusyRuns;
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

// An interface's IPv4 addresses come first, then its IPv6 ones, each family
// in the kernel's order, as one dump of every family gave them; IPv6
// addresses other than IPv4-mapped ones are not shown.
TEST(FamilyOrderTest, IPv4AddressesThenIPv6Ones) {
  REQUIRE_NAMESPACES();
  const ProcessResult result = runReportInNamespace(
      "ip link add d0 address 02:00:00:00:00:30 type bridge\n"
      "ip addr add ::ffff:10.0.0.2/128 dev d0 nodad\n"
      "ip addr add 10.0.0.1/24 dev d0\n"
      "ip addr add 2001:db8::1/64 dev d0 nodad\n"
      "ip addr add ::ffff:192.0.2.9/120 dev d0 nodad\n"
      "ip addr add 10.0.0.3/24 dev d0");
  expectCleanReport(result,
                    "lo   65536 DOWN\n\n"
                    "d0  02:00:00:00:00:30 1500 DOWN\n"
                    "   10.0.0.1/24\n   10.0.0.3/24\n   192.0.2.9/24\n   10.0.0.2/32\n\n");
}

// A link of 1,000 IPv4-mapped IPv6 addresses while another IPv6 address
// comes and goes before them: each run shows each stable address exactly
// once, or the failure line. The kernel marks no dump for an IPv6 address
// added without DAD until later, so without the repeat rule a run can show
// one twice; but only when the change lands between two datagrams and no
// mark follows before the end, so a few runs may not meet it. The unit
// table (ReadUntilWholeTest) is the guard that cannot miss.
TEST(BusyIPv6ListTest, EachStableMappedAddressOnceOrTheFailureLine) {
  REQUIRE_NAMESPACES();
  constexpr int kAddresses = 1000;
  constexpr int kRuns = 10;
  const std::string setup =
      "ip link add x0 type veth peer name x1\n"
      "ip link set x0 up\n"
      "i=0; while [ $i -lt " +
      std::to_string(kAddresses) +
      " ]; do\n"
      "  echo \"addr add ::ffff:10.201.$((i / 250)).$((i % 250))/128 dev x0 nodad\"\n"
      "  i=$((i + 1))\n"
      "done | ip -batch -";
  // The loop, which a shell starts with SIGINT ignored, ends with the
  // namespace's processes, however the runs end.
  const std::string runs =
      "while :; do\n"
      "  printf 'addr add 2001:db8:ee::1/64 dev x0 nodad\\naddr del 2001:db8:ee::1/64 dev x0\\n'\n"
      "done 2>/dev/null | ip -force -batch - >/dev/null 2>&1 &\n"
      "i=0; while [ $i -lt " +
      std::to_string(kRuns) +
      " ]; do\n"
      "  \"$0\" || exit 1; echo --; i=$((i + 1))\n"
      "done";
  ProcessOptions options;
  options.argv = inNamespace(setup, {"sh", "-c", runs, testing_support::reportBinary()});
  options.environment = baseEnvironment();
  const ProcessResult result = runProcess(options);
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  EXPECT_EQ(result.err, "");

  std::set<std::string> stable;
  for (int i = 0; i < kAddresses; ++i) {
    // Appended piece by piece: g++ 12 on i386 takes the chain of operator+
    // for an overlapping copy (-Wrestrict).
    std::string line = "   10.201.";
    line.append(std::to_string(i / 250)).append(".").append(std::to_string(i % 250)).append("/32");
    stable.insert(line);
  }
  const BusyRuns tally = tallyBusyRuns(result.out, "x0", stable, kAddressesKeptChanging);
  EXPECT_EQ(tally.wrong, "");
  EXPECT_EQ(tally.whole + tally.failed, kRuns);
}

// The loopback interface of the namespace the tests run in.
NetInterface loopback(Exchange& exchange) {
  const auto links = listInterfaces(exchange);
  if (!links.ok()) return {};
  for (const NetInterface& iface : links.value()) {
    if ((iface.flags & kFlagLoopback) != 0) return iface;
  }
  return {};
}

// Each message of a datagram, by its offset: type, and where its sequence
// number and payload are.
template <typename Visit>
void forEachMessageIn(Bytes& datagram, Visit visit) {
  for (std::size_t at = 0; at + sizeof(nlmsghdr) <= datagram.size();) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + at, sizeof(header));
    if (header.nlmsg_len < sizeof(header) || at + header.nlmsg_len > datagram.size()) return;
    visit(header, at);
    at += NLMSG_ALIGN(header.nlmsg_len);
  }
}

// A reply the checker refuses fails the listing at once with its own cause:
// it is no sign of a list that changed, to be read again.
TEST(ExchangeHookTest, ARefusedReplyFailsAtOnce) {
  Exchange exchange;
  Bytes standIn;
  int refused = 0;
  exchange.datagramHook = [&](ByteView datagram) {
    standIn.assign(datagram.begin(), datagram.end());
    const std::uint32_t wrong = 99;
    std::memcpy(standIn.data() + offsetof(nlmsghdr, nlmsg_seq), &wrong, sizeof(wrong));
    ++refused;
    return ByteView(standIn);
  };
  const auto links = listInterfaces(exchange);
  ASSERT_FALSE(links.ok());
  EXPECT_EQ(links.failure().text, "route ip+net: netlinkrib: invalid argument");
  EXPECT_EQ(refused, 1);
}

// ENODEV in NLMSG_DONE means a vanished interface only for a dump filtered
// by interface; the link dump carries no filter, and fails.
TEST(ExchangeHookTest, AVanishedDeviceEndsOnlyAFilteredDump) {
  Exchange exchange;
  Bytes standIn;
  exchange.datagramHook = [&](ByteView datagram) {
    standIn.assign(datagram.begin(), datagram.end());
    forEachMessageIn(standIn, [&](const nlmsghdr& header, std::size_t at) {
      const std::int32_t error = -ENODEV;
      if (header.nlmsg_type == NLMSG_DONE && header.nlmsg_len >= NLMSG_LENGTH(sizeof(error)))
        std::memcpy(standIn.data() + at + NLMSG_HDRLEN, &error, sizeof(error));
    });
    return ByteView(standIn);
  };
  const auto links = listInterfaces(exchange);
  ASSERT_FALSE(links.ok());
  EXPECT_EQ(links.failure().text, "route ip+net: netlinkrib: invalid argument");
}

// A kernel without an IPv6 address dump of its own (IPv6 disabled at boot)
// answers the IPv6 request with the dump of every family: its IPv4 messages
// are the first request's again, and must not count twice. Here lo's IPv6
// reply is replaced with its IPv4 one, renumbered.
TEST(ExchangeHookTest, TheIPv6DumpKeepsOnlyIPv6Messages) {
  Exchange exchange;
  const NetInterface lo = loopback(exchange);
  ASSERT_NE(lo.index, 0) << "no loopback interface";
  const auto usual = listAddresses(exchange, lo);
  ASSERT_TRUE(usual.ok()) << usual.failure().text;
  std::vector<InterfaceAddress> ipv4;
  for (const InterfaceAddress& address : usual.value()) {
    if (address.mask.size() == 4) ipv4.push_back(address);
  }
  if (ipv4.empty()) GTEST_SKIP() << "lo has no IPv4 address here";

  Bytes ipv4Messages;
  Bytes standIn;
  exchange.datagramHook = [&](ByteView datagram) {
    Bytes copy(datagram.begin(), datagram.end());
    bool second = false;
    forEachMessageIn(copy, [&](const nlmsghdr& header, std::size_t at) {
      if (header.nlmsg_seq == 2) second = true;
      if (header.nlmsg_seq == 1 && header.nlmsg_type == RTM_NEWADDR)
        ipv4Messages.insert(ipv4Messages.end(), copy.begin() + at,
                            copy.begin() + at + NLMSG_ALIGN(header.nlmsg_len));
    });
    if (!second || ipv4Messages.empty()) return datagram;
    standIn = ipv4Messages;
    nlmsghdr done{};
    std::memcpy(&done, copy.data(), sizeof(done));
    done.nlmsg_len = NLMSG_LENGTH(sizeof(std::int32_t));
    done.nlmsg_type = NLMSG_DONE;
    done.nlmsg_flags = NLM_F_MULTI;
    standIn.resize(standIn.size() + done.nlmsg_len, 0);
    std::memcpy(standIn.data() + ipv4Messages.size(), &done, sizeof(done));
    forEachMessageIn(standIn, [&](const nlmsghdr&, std::size_t at) {
      const std::uint32_t sequence = 2;
      std::memcpy(standIn.data() + at + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof(sequence));
    });
    ipv4Messages.clear();
    return ByteView(standIn);
  };
  const auto addresses = listAddresses(exchange, lo);
  ASSERT_TRUE(addresses.ok()) << addresses.failure().text;
  ASSERT_EQ(addresses.value().size(), ipv4.size());
  for (std::size_t i = 0; i < ipv4.size(); ++i)
    EXPECT_EQ(cidrText(addresses.value()[i]), cidrText(ipv4[i])) << i;
}

// Receives that fit the static buffer need no other: an exchange of the
// default size allocates none.
TEST(ExchangeMemoryTest, TheDefaultBufferSizeAllocatesNoLargeBuffer) {
  largeAllocations = 0;
  countingLarge = true;
  { const Exchange usual; }
  const int usualAllocations = largeAllocations.exchange(0);
  { const Exchange larger(Exchange::kDefaultBufferSize + 1); }
  countingLarge = false;
  EXPECT_EQ(usualAllocations, 0);
  EXPECT_EQ(largeAllocations, 1);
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
