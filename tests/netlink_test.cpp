#include "netlink/exchange.h"
#include "netlink/failure.h"
#include "netlink/records.h"
#include "netlink/replay.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "netlink/framing.h"
#include "netlink_builder.h"

namespace ifreport {
namespace {

using testing_support::addressHeader;
using testing_support::doneMessage;
using testing_support::join;
using testing_support::linkHeader;
using testing_support::mapped;
using testing_support::MessageBuilder;

// A message counts as a reply to us only with this number in nlmsg_pid; kPort + 1 serves as a
// foreign one.
constexpr std::uint32_t kPort = 4242;
// The text for a fault of the exchange: broken framing, a wrong sequence or port, a kernel error,
// a missing NLMSG_DONE. An NLMSG_DONE that carries -EINTR gives it too, and not the text of that
// errno. A malformed attribute names another step, so comparing texts tells which layer refused
// the reply.
const std::string kInvalid = "route ip+net: netlinkrib: invalid argument";

// The records of a reply that arrived as one datagram.
Result<std::vector<NetInterface>> parseLinkDump(const Bytes& datagram) {
  // The qualified name is needed: unqualified lookup would find this wrapper first, since it has
  // the same name in the inner namespace. The same holds for the address wrapper below.
  return ifreport::parseLinkDump(DumpReply{datagram}, kPort);
}
// The parser drops the records of other interfaces, so the index given here decides which of a
// reply's messages a test gets back.
Result<std::vector<InterfaceAddress>> parseAddressDump(const Bytes& datagram, int index) {
  return ifreport::parseAddressDump(DumpReply{datagram}, kPort, index);
}

// Keeps what a checker hands on, as "type:payload length".
struct RecordingSink : MessageSink {
  // linkMessage(1, "lo") is kept as "16:32": RTM_NEWLINK is 16, and the payload is 16 bytes of
  // ifinfomsg, 8 of padded name attribute and 8 of MTU attribute. With a four-letter name the name
  // attribute takes 12 bytes, which gives "16:36".
  std::vector<std::string> seen;
  int restarts = 0;
  void onMessage(std::uint16_t type, ByteView payload) override {
    // Only numbers are kept, so the list stays valid after the datagram that the view points into
    // is gone.
    seen.push_back(std::to_string(type) + ":" + std::to_string(payload.size()));
  }
  // A new attempt gets the dump from its beginning, so whatever an earlier one handed on has to go
  // or it would count twice.
  void restart() override {
    seen.clear();
    ++restarts;
  }
};

// A link that every check accepts. Another port makes it foreign; the sequence stays at the
// builder's default of 1, which is the number the checker expects.
Bytes linkMessage(int index, const std::string& name, std::uint32_t port = kPort) {
  return MessageBuilder(RTM_NEWLINK, port)
      .fixed(linkHeader(index, ARPHRD_ETHER, IFF_UP))
      .attribute(IFLA_IFNAME, name)
      .u32(IFLA_MTU, 1500)
      .build();
}

// --- The framing walk -----------------------------------------------------

// Fewer bytes than a header after the last record are padding, whatever
// their count: from one to a header less one, after a message and after an
// attribute. Each case's bytes end where its data ends.
TEST(FramingTest, FewerBytesThanAHeaderAfterTheLastRecordArePadding) {
  const Bytes message = linkMessage(1, "lo");
  for (std::size_t extra = 1; extra < sizeof(nlmsghdr); ++extra) {
    const Bytes bytes = join({message, Bytes(extra, 0)});
    int records = 0;
    EXPECT_TRUE(framing::forEachMessage(ByteView(bytes),
                                        [&](const framing::Message&) {
                                          ++records;
                                          return true;
                                        }))
        << extra << " bytes after a message";
    EXPECT_EQ(records, 1) << extra << " bytes after a message";
  }
  const rtattr header{RTA_LENGTH(4), IFLA_MTU};
  Bytes attribute(RTA_LENGTH(4), 0);
  std::memcpy(attribute.data(), &header, sizeof(header));
  for (std::size_t extra = 1; extra < sizeof(rtattr); ++extra) {
    const Bytes bytes = join({attribute, Bytes(extra, 0)});
    int records = 0;
    EXPECT_TRUE(framing::forEachAttribute(ByteView(bytes),
                                          [&](const framing::Attribute&) {
                                            ++records;
                                            return true;
                                          }))
        << extra << " bytes after an attribute";
    EXPECT_EQ(records, 1) << extra << " bytes after an attribute";
  }
}

// --- The datagram checks of one dump -------------------------------------

struct DatagramCase {
  // Also becomes part of the test's name through the generator at the end of the suite, so it has
  // to be unique and hold only letters, digits and underscores.
  const char* label;
  // In order of arrival. Each element is one read from the socket and may hold several messages,
  // or none.
  std::vector<Bytes> datagrams;
  // What the check of the last datagram must return.
  ReplyChecker::Progress expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a case
// would be shown as a dump of the struct's bytes.
void PrintTo(const DatagramCase& c, std::ostream* os) {
  *os << c.label;
}

// Used by the TEST_P alone. The plain TESTs under the same suite name do not derive from it, and
// the parameterized ones are registered with the prefix "Datagrams/", so the two groups do not
// clash.
class ReplyCheckerTest : public testing::TestWithParam<DatagramCase> {};

// Port 0 is the kernel's own address, so these datagrams all come from the right sender and are
// judged by their contents alone.
TEST_P(ReplyCheckerTest, AcceptsOnlyAWellFormedReplyToUs) {
  const DatagramCase& c = GetParam();
  RecordingSink sink;
  ReplyChecker checker(kPort, sink);
  ReplyChecker::Progress progress = ReplyChecker::Progress::NeedMore;
  // The loop goes on after a failure on purpose: failure_is_final sends a good NLMSG_DONE behind a
  // foreign message, and only the last answer is compared.
  for (const Bytes& datagram : c.datagrams)
    progress = checker.check(datagram, /*senderPortId=*/0);
  EXPECT_EQ(progress, c.expected);
  if (c.expected == ReplyChecker::Progress::Failed) {
    // An ASSERT, because the next line dereferences the failure.
    ASSERT_TRUE(checker.failure());
    EXPECT_EQ(checker.failure()->text, kInvalid);
    // The failure is final, whoever sends the next datagram.
    EXPECT_EQ(checker.check(doneMessage(kPort), /*senderPortId=*/31337),
              ReplyChecker::Progress::Failed);
  } else {
    // A reply that has not reached its NLMSG_DONE is no failure at this level. It becomes one when
    // the whole reply is judged, as the last case of the ListingOrderTest cases shows.
    EXPECT_FALSE(checker.failure());
  }
}

using Progress = ReplyChecker::Progress;

INSTANTIATE_TEST_SUITE_P(
    Datagrams, ReplyCheckerTest,
    testing::Values(
        DatagramCase{"one_datagram_with_done",
                     {join({linkMessage(1, "lo"), doneMessage(kPort)})},
                     Progress::Done},
        DatagramCase{"done_in_a_later_datagram",
                     {linkMessage(1, "lo"), linkMessage(2, "eth0"), doneMessage(kPort)},
                     Progress::Done},
        DatagramCase{"no_done_yet", {linkMessage(1, "lo")}, Progress::NeedMore},
        DatagramCase{"done_with_short_payload_is_normal_end",
                     {MessageBuilder(NLMSG_DONE, kPort).build()},
                     Progress::Done},
        DatagramCase{"done_carrying_an_error",
                     {linkMessage(1, "lo"), doneMessage(kPort, -EINTR)},
                     Progress::Failed},
        // Only a negative value is an error number.
        DatagramCase{"done_carrying_a_positive_value",
                     {linkMessage(1, "lo"), doneMessage(kPort, 1)},
                     Progress::Done},
        DatagramCase{
            "vanished_device_without_filtering", {doneMessage(kPort, -ENODEV)}, Progress::Failed},
        // Negative in all 32 bits, not only in the low 16.
        DatagramCase{"done_carrying_an_error_beyond_16_bits",
                     {doneMessage(kPort, -65536)},
                     Progress::Failed},
        DatagramCase{"wrong_sequence",
                     {MessageBuilder(RTM_NEWLINK, kPort, 2).fixed(linkHeader(1)).build()},
                     Progress::Failed},
        DatagramCase{"foreign_port_id", {linkMessage(1, "lo", kPort + 1)}, Progress::Failed},
        DatagramCase{"foreign_port_id_on_done",
                     {linkMessage(1, "lo"), doneMessage(kPort + 1)},
                     Progress::Failed},
        DatagramCase{"wrong_sequence_on_done",
                     {MessageBuilder(NLMSG_DONE, kPort, 7).raw(Bytes(4, 0)).build()},
                     Progress::Failed},
        DatagramCase{"kernel_error",
                     {MessageBuilder(NLMSG_ERROR, kPort).raw(Bytes(20, 0)).build()},
                     Progress::Failed},
        DatagramCase{"length_below_header",
                     {join({MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).build(12),
                            doneMessage(kPort)})},
                     Progress::Failed},
        // A bare header that claims a byte less than itself, then a good message.
        DatagramCase{"length_one_below_header",
                     {join({MessageBuilder(RTM_NEWLINK, kPort).build(NLMSG_HDRLEN - 1),
                            linkMessage(1, "lo"), doneMessage(kPort)})},
                     Progress::Failed},
        DatagramCase{"message_running_past_datagram",
                     {MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).build(400)},
                     Progress::Failed},
        // The message is 32 bytes and claims 33: the first length too long.
        DatagramCase{"message_one_byte_past_datagram",
                     {MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).build(33)},
                     Progress::Failed},
        DatagramCase{"read_shorter_than_a_header", {Bytes(15, 0)}, Progress::Failed},
        DatagramCase{"empty_read", {Bytes()}, Progress::Failed},
        DatagramCase{"failure_is_final",
                     {linkMessage(1, "lo", kPort + 1), doneMessage(kPort)},
                     Progress::Failed}),
    [](const testing::TestParamInfo<DatagramCase>& info) { return info.param.label; });

// The sender's address is checked apart from the message. A datagram from another socket is
// ignored and the exchange goes on, while a foreign port id inside a datagram from the kernel ends
// it.
TEST(ReplyCheckerTest, HandsOnMessagesUpToDoneAndDropsOtherSenders) {
  RecordingSink sink;
  ReplyChecker checker(kPort, sink);
  const Bytes first = linkMessage(1, "lo");
  // Carries the right port and sequence, so nothing but the sender's port id tells it from a real
  // reply.
  const Bytes spoofed = linkMessage(9, "evil");
  // The last message stands behind the NLMSG_DONE in the same datagram and must be left unread.
  const Bytes last = join({linkMessage(2, "eth0"), doneMessage(kPort), linkMessage(3, "late")});
  EXPECT_EQ(checker.check(first, 0), Progress::NeedMore);
  // The answer is NeedMore and not Failed: otherwise any local socket could break a listing by
  // sending to ours.
  for (const std::uint32_t sender : {1u, 31337u})
    EXPECT_EQ(checker.check(spoofed, sender), Progress::NeedMore) << sender;
  EXPECT_EQ(checker.check(last, 0), Progress::Done);
  // The form in which RecordingSink keeps a message, with the length taken from the built bytes
  // instead of written out.
  auto seen = [](const Bytes& message) {
    return std::to_string(RTM_NEWLINK) + ":" + std::to_string(message.size() - NLMSG_HDRLEN);
  };
  // "evil", "late" and "eth0" have the same length and would all be kept as "16:36", so it is the
  // number of entries that shows that nothing else came through.
  EXPECT_EQ(sink.seen, (std::vector<std::string>{seen(first), seen(linkMessage(2, "eth0"))}));
}

// A fault ends the walk over its datagram: the messages before it have
// reached the sink, and none after it does.
TEST(ReplyCheckerTest, HandsOnNothingAfterAFault) {
  // Each fault is framed correctly, with a true length, so a walk could step over it to the next
  // message. Stopping there has to be a decision of the checker, not a side effect of lost
  // framing.
  const std::pair<const char*, Bytes> faults[] = {
      {"wrong_sequence", MessageBuilder(RTM_NEWLINK, kPort, 2).fixed(linkHeader(2)).build()},
      {"foreign_port_id", linkMessage(2, "eth0", kPort + 1)},
      {"kernel_error", MessageBuilder(NLMSG_ERROR, kPort).raw(Bytes(20, 0)).build()},
  };
  for (const auto& [label, fault] : faults) {
    // A failed checker stays failed, so each fault gets a fresh one, and a fresh sink to count
    // from.
    RecordingSink sink;
    ReplyChecker checker(kPort, sink);
    const Bytes before = linkMessage(1, "lo");
    // All four messages share one datagram: the link and the NLMSG_DONE behind the fault are good,
    // and still neither may be used.
    EXPECT_EQ(checker.check(join({before, fault, linkMessage(3, "after"), doneMessage(kPort)}), 0),
              Progress::Failed)
        << label;
    EXPECT_EQ(sink.seen, (std::vector<std::string>{std::to_string(RTM_NEWLINK) + ":" +
                                                   std::to_string(before.size() - NLMSG_HDRLEN)}))
        << label;
  }
}

// The flag turns -ENODEV alone into an end. With the same flag set, -EPERM still fails, so a
// refused request is not mistaken for an interface without addresses.
TEST(ReplyCheckerTest, VanishedDeviceEndsAFilteredDumpEmpty) {
  RecordingSink sink;
  ReplyChecker checker(kPort, sink, /*missingDeviceIsEnd=*/true);
  EXPECT_EQ(checker.check(doneMessage(kPort, -ENODEV), 0), Progress::Done);
  // The first checker has already reached its end, so the second error needs one of its own.
  ReplyChecker other(kPort, sink, /*missingDeviceIsEnd=*/true);
  EXPECT_EQ(other.check(doneMessage(kPort, -EPERM), 0), Progress::Failed);
}

// Records are built as the datagrams arrive, but the result is the one the
// whole reply gives: a fault of the exchange anywhere in it wins over a
// malformed attribute met before, and a reply that ends well reports the
// malformed attribute.
TEST(ListingOrderTest, ExchangeFailureLaterInTheDumpWinsOverAnEarlierMalformedAttribute) {
  // Framed well but with an MTU of two bytes where four are needed. The checker has nothing
  // against such a message; only the record built from it is malformed.
  const Bytes malformed =
      MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).attribute(IFLA_MTU, Bytes(2)).build();
  // The malformed link comes first in each reply and in a datagram of its own, so its fault is
  // already known when the rest arrives. Only the first reply ends well, and only there is the
  // attribute's text expected; the others add one fault of the exchange each.
  const std::pair<std::vector<Bytes>, std::string> cases[] = {
      {{malformed, linkMessage(2, "b"), doneMessage(kPort)},
       "route ip+net: parsenetlinkrouteattr: invalid argument"},
      {{malformed, MessageBuilder(NLMSG_ERROR, kPort).raw(Bytes(20, 0)).build()}, kInvalid},
      {{malformed, doneMessage(kPort, -EINTR)}, kInvalid},
      {{malformed, linkMessage(2, "b", kPort + 1)}, kInvalid},
      {{malformed, MessageBuilder(RTM_NEWLINK, kPort, 2).fixed(linkHeader(2)).build()}, kInvalid},
      {{malformed, MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(2)).build(400)}, kInvalid},
      // The reply ends before its NLMSG_DONE.
      {{malformed, linkMessage(2, "b")}, kInvalid},
  };
  for (const auto& [datagrams, expected] : cases) {
    // The whole reply goes in at once because the order of its datagrams is what the cases vary.
    const auto links = ifreport::parseLinkDump(datagrams, kPort);
    ASSERT_FALSE(links.ok());
    EXPECT_EQ(links.failure().text, expected);
  }
}

// What an attempt cut short left (as when a datagram did not fit the
// buffer), records or a malformed message, is gone after a restart.
TEST(ListingOrderTest, RestartForgetsWhatCame) {
  const std::pair<const char*, std::vector<Bytes>> attempts[] = {
      {"records", {linkMessage(1, "lo"), linkMessage(2, "old")}},
      {"a short message", {MessageBuilder(RTM_NEWLINK, kPort).raw(Bytes(8, 0)).build()}},
  };
  for (const auto& [label, cutShort] : attempts) {
    LinkRecords records;
    EXPECT_TRUE(replayDump(cutShort, kPort, records)) << label;
    records.restart();
    ASSERT_FALSE(replayDump({join({linkMessage(1, "lo"), doneMessage(kPort)})}, kPort, records))
        << label;
    const auto links = std::move(records).resultAfter(std::nullopt);
    ASSERT_TRUE(links.ok()) << label << ": " << links.failure().text;
    ASSERT_EQ(links.value().size(), 1u) << label;
    EXPECT_EQ(links.value()[0].name, "lo") << label;
  }
}

// --- Readings of a list that changes -----------------------------------------

// The kernel marks the first message it fills after the list changed under
// the dump, NLMSG_DONE included. The reading ends there: what came before
// reached the sink, nothing after does, and it is no failure.
TEST(ReplyCheckerTest, AMessageMarkedInterruptedEndsTheReading) {
  const Bytes marked =
      MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(2)).flags(NLM_F_DUMP_INTR).build();
  const std::pair<const char*, std::vector<Bytes>> cases[] = {
      {"in_a_later_datagram", {linkMessage(1, "lo"), join({marked, linkMessage(3, "after")})}},
      {"within_a_datagram", {join({linkMessage(1, "lo"), marked, doneMessage(kPort)})}},
      {"on_done", {linkMessage(1, "lo"), doneMessage(kPort, 0, NLM_F_DUMP_INTR)}},
  };
  for (const auto& [label, datagrams] : cases) {
    RecordingSink sink;
    ReplyChecker checker(kPort, sink);
    Progress progress = Progress::NeedMore;
    for (const Bytes& datagram : datagrams)
      progress = checker.check(datagram, 0);
    EXPECT_EQ(progress, Progress::Interrupted) << label;
    EXPECT_FALSE(checker.failure()) << label;
    // Nothing later counts either.
    EXPECT_EQ(checker.check(join({linkMessage(4, "later"), doneMessage(kPort)}), 0),
              Progress::Interrupted)
        << label;
    EXPECT_EQ(
        sink.seen,
        (std::vector<std::string>{std::to_string(RTM_NEWLINK) + ":" +
                                  std::to_string(linkMessage(1, "lo").size() - NLMSG_HDRLEN)}))
        << label;
  }
  // As the only reading there is, a marked reply is not the whole list.
  const auto links = ifreport::parseLinkDump(
      {linkMessage(1, "lo"), doneMessage(kPort, 0, NLM_F_DUMP_INTR)}, kPort);
  ASSERT_FALSE(links.ok());
  EXPECT_EQ(links.failure().text, "route ip+net: netlinkrib: resource temporarily unavailable");
}

// Datagrams that held messages of the list: not one that holds NLMSG_DONE
// alone, as the kernel sends it after the last fill, nor another sender's.
TEST(ReplyCheckerTest, CountsTheDatagramsTheKernelFilled) {
  RecordingSink sink;
  ReplyChecker checker(kPort, sink);
  EXPECT_EQ(checker.check(join({linkMessage(1, "lo"), linkMessage(2, "a")}), 0),
            Progress::NeedMore);
  EXPECT_EQ(checker.check(linkMessage(9, "spoofed"), 31337), Progress::NeedMore);
  EXPECT_EQ(checker.filledDatagrams(), 1u);
  EXPECT_EQ(checker.check(doneMessage(kPort), 0), Progress::Done);
  EXPECT_EQ(checker.filledDatagrams(), 1u);

  ReplyChecker longer(kPort, sink);
  longer.check(linkMessage(1, "lo"), 0);
  EXPECT_EQ(longer.check(join({linkMessage(2, "a"), doneMessage(kPort)}), 0), Progress::Done);
  EXPECT_EQ(longer.filledDatagrams(), 2u);
}

Bytes addressMessage(int index, std::uint8_t last, std::uint16_t flags = 0) {
  return MessageBuilder(RTM_NEWADDR, kPort)
      .fixed(addressHeader(index, AF_INET, 16))
      .attribute(IFA_LOCAL, Bytes{10, 1, 0, last})
      .flags(flags)
      .build();
}

// ::ffff:10.1.0.N/128, which the report prints as 10.1.0.N/32.
Bytes ipv6AddressMessage(int index, std::uint8_t last, std::uint16_t flags = 0) {
  return MessageBuilder(RTM_NEWADDR, kPort)
      .fixed(addressHeader(index, AF_INET6, 128))
      .attribute(IFA_ADDRESS, mapped({10, 1, 0, last}))
      .flags(flags)
      .build();
}

// One reading as the exchange would make it: the reply, and whether the
// policy must have let it be filtered by interface (a filtered dump, which
// the kernel never marks) or not (the plain dump of every address).
struct ScriptedReading {
  bool filtered;
  DumpReply reply;
};

struct ReadingsCase {
  const char* label;
  std::vector<ScriptedReading> readings;               // exactly those the policy must ask for
  std::optional<std::vector<std::uint8_t>> addresses;  // interface 2's, or a failure
};

void PrintTo(const ReadingsCase& c, std::ostream* os) {
  *os << c.label;
}

class ReadUntilWholeTest : public testing::TestWithParam<ReadingsCase> {};

TEST_P(ReadUntilWholeTest, TakesOnlyAReadingKnownWhole) {
  const ReadingsCase& c = GetParam();
  AddressRecords records(2);
  std::size_t made = 0;
  const std::optional<Failure> failure = readUntilWhole(records, [&](bool mayFilter) {
    if (made == c.readings.size()) {
      ADD_FAILURE() << "reading " << made + 1 << " was not to be made";
      return ReadingOutcome::failed(Failure{"no more readings"});
    }
    const ScriptedReading& reading = c.readings[made++];
    EXPECT_EQ(mayFilter, reading.filtered) << "reading " << made;
    return replayReading(reading.reply, kPort, records, /*missingDeviceIsEnd=*/reading.filtered,
                         /*filtered=*/reading.filtered);
  });
  EXPECT_EQ(made, c.readings.size());
  const auto addrs = std::move(records).resultAfter(failure);
  if (!c.addresses) {
    ASSERT_FALSE(addrs.ok());
    EXPECT_EQ(addrs.failure().text, "route ip+net: netlinkrib: resource temporarily unavailable");
    return;
  }
  ASSERT_TRUE(addrs.ok()) << addrs.failure().text;
  std::vector<std::uint8_t> last;
  for (const InterfaceAddress& address : addrs.value())
    last.push_back(address.ip[15]);
  EXPECT_EQ(last, *c.addresses);
}

// Interface 2's addresses 10.1.0.N as one reply; with `split`, the kernel's
// datagrams break after the first; with `mark`, the second is marked; with
// `ipv6`, they are IPv6 addresses ::ffff:10.1.0.N.
DumpReply addressReply(std::vector<std::uint8_t> lasts, bool split, std::uint16_t mark = 0,
                       bool ipv6 = false) {
  DumpReply reply{{}};
  for (std::size_t i = 0; i < lasts.size(); ++i) {
    if (split && i == 1) reply.emplace_back();
    const std::uint16_t flags = i == 1 ? mark : 0;
    const Bytes message =
        ipv6 ? ipv6AddressMessage(2, lasts[i], flags) : addressMessage(2, lasts[i], flags);
    reply.back().insert(reply.back().end(), message.begin(), message.end());
  }
  reply.push_back(doneMessage(kPort));
  return reply;
}

// What a changing host gives: 10.1.0.1 to 10.1.0.3, read while 10.1.0.9 comes
// and goes before them, so that a split reading repeats or skips one.
std::vector<ScriptedReading> neverSettling() {
  std::vector<ScriptedReading> readings = {{true, addressReply({1, 2, 2, 3}, true)}};
  for (int i = 1; i < kMaxReadings; ++i)
    readings.push_back({false, addressReply({9, 1, 3}, true, NLM_F_DUMP_INTR)});
  return readings;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ReadUntilWholeTest,
    testing::Values(
        // One datagram is one pass of the kernel's over the list; NLMSG_DONE
        // in a datagram of its own changes nothing.
        ReadingsCase{
            "filtered_in_one_datagram", {{true, addressReply({1, 2, 3}, false)}}, {{1, 2, 3}}},
        // Over two datagrams a filtered reading may have repeated 10.1.0.2,
        // and nothing tells: the plain dump, which the kernel marks, is read.
        // Its other interfaces' addresses are no part of the list.
        ReadingsCase{"filtered_over_datagrams_then_plain",
                     {{true, addressReply({1, 2, 2, 3}, true)},
                      {false,
                       {join({addressMessage(1, 7), addressMessage(2, 1)}),
                        join({addressMessage(2, 2), addressMessage(2, 3), doneMessage(kPort)})}}},
                     {{1, 2, 3}}},
        // The plain dump marked as interrupted is made again, and nothing of
        // the interrupted reading is kept.
        ReadingsCase{"plain_interrupted_then_whole",
                     {{true, addressReply({1, 2, 3}, true)},
                      {false, addressReply({9, 1, 3}, true, NLM_F_DUMP_INTR)},
                      {false, addressReply({1, 2, 3}, true)}},
                     {{1, 2, 3}}},
        // A list that fits one datagram at a later reading is taken as well.
        ReadingsCase{"plain_in_one_datagram",
                     {{true, addressReply({1, 2, 3}, true)}, {false, addressReply({1, 2}, false)}},
                     {{1, 2}}},
        // An IPv6 address added between two datagrams of the plain dump repeats
        // the one before the cut, unmarked: the kernel marks it only later.
        // One interface never holds an IPv6 address twice, so the reading is
        // made again.
        ReadingsCase{
            "plain_repeating_an_ipv6_address_then_whole",
            {{true, addressReply({1, 2, 3}, true, 0, true)},
             {false, addressReply({1, 2, 2, 3}, true, 0, true)},
             {false,
              {join({addressMessage(2, 7), ipv6AddressMessage(2, 2)}),
               join({ipv6AddressMessage(2, 1), ipv6AddressMessage(2, 3), doneMessage(kPort)})}}},
            {{7, 2, 1, 3}}},
        // The same IPv4 address may be there twice, with two masks or two
        // peers, and the lock makes every IPv4 change mark the plain dump:
        // an IPv4 repeat is the list, and so is the same address in both
        // families.
        ReadingsCase{"plain_repeating_an_ipv4_address_or_across_families",
                     {{true, addressReply({1, 2, 3}, true)},
                      {false,
                       {join({addressMessage(2, 1), addressMessage(2, 1)}),
                        join({ipv6AddressMessage(2, 1), doneMessage(kPort)})}}},
                     {{1, 1, 1}}},
        // A filtered list in one datagram is one pass over the list.
        ReadingsCase{"filtered_ipv6_in_one_datagram",
                     {{true, addressReply({1, 2, 3}, false, 0, true)}},
                     {{1, 2, 3}}},
        ReadingsCase{"never_settling", neverSettling(), std::nullopt}),
    [](const testing::TestParamInfo<ReadingsCase>& info) { return info.param.label; });

// A failed reading ends the dump at once; a link dump that the kernel marked
// is made again, and its records are the second reading's alone.
TEST(ReadUntilWholeTest, FailureEndsAtOnceAndAMarkedLinkDumpIsMadeAgain) {
  LinkRecords failing;
  int made = 0;
  const std::optional<Failure> failure = readUntilWhole(failing, [&](bool) {
    ++made;
    return ReadingOutcome::failed(routeFailure(kStepExchange, EPERM));
  });
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "route ip+net: netlinkrib: operation not permitted");

  const DumpReply readings[] = {
      {linkMessage(1, "lo"),
       join({linkMessage(2, "gone"), doneMessage(kPort, 0, NLM_F_DUMP_INTR)})},
      {linkMessage(1, "lo"), join({linkMessage(3, "new"), doneMessage(kPort)})},
  };
  LinkRecords links;
  made = 0;
  ASSERT_FALSE(
      readUntilWhole(links, [&](bool) { return replayReading(readings[made++], kPort, links); }));
  EXPECT_EQ(made, 2);
  const auto result = std::move(links).resultAfter(std::nullopt);
  ASSERT_TRUE(result.ok());
  std::vector<std::string> names;
  for (const NetInterface& iface : result.value())
    names.push_back(iface.name);
  EXPECT_EQ(names, (std::vector<std::string>{"lo", "new"}));
}

// --- Link records -----------------------------------------------------------

NetInterface onlyLink(const Bytes& message) {
  // The NLMSG_DONE is added here, so callers pass the link message alone.
  auto result = parseLinkDump(join({message, doneMessage(kPort)}));
  // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
  // returns one. The streamed text is evaluated only when the check fails, which matters here:
  // asking a good result for its failure ends the process.
  EXPECT_TRUE(result.ok()) << result.failure().text;
  // Returns an empty interface after reporting, so that the caller's comparisons fail one by one
  // and front() is not called on an empty list.
  if (!result.ok() || result.value().size() != 1) {
    ADD_FAILURE() << "expected exactly one link";
    return {};
  }
  return result.value().front();
}

TEST(LinkDumpTest, ReadsNameMtuAddressAndFlags) {
  const Bytes mac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  // IFLA_BROADCAST holds six bytes as well and comes after IFLA_ADDRESS, so a reader that mixed
  // the two up would report an address of all 0xff. The unknown attribute has to be stepped over
  // and must not fail the link.
  const NetInterface iface = onlyLink(
      MessageBuilder(RTM_NEWLINK, kPort)
          .fixed(linkHeader(7, ARPHRD_ETHER, IFF_UP | IFF_BROADCAST | IFF_MULTICAST | IFF_LOWER_UP))
          .attribute(IFLA_IFNAME, std::string("eth0"))
          .u32(IFLA_MTU, 9000)
          .attribute(IFLA_ADDRESS, mac)
          .attribute(IFLA_BROADCAST, Bytes(6, 0xff))
          .attribute(0x7ff0, Bytes(3, 0xaa))  // a type from a newer kernel
          .build());
  EXPECT_EQ(iface.index, 7);
  EXPECT_EQ(iface.name, "eth0");
  EXPECT_EQ(iface.mtu, 9000u);
  EXPECT_EQ(iface.hardwareAddress, mac);
  // IFF_LOWER_UP was set too, but it has no counterpart among our flags and is dropped.
  EXPECT_EQ(iface.flags, kFlagUp | kFlagBroadcast | kFlagMulticast);
}

TEST(LinkDumpTest, KeepsTheWholeIndex) {
  // The values lie around the limits of 16 bits: as a signed 16-bit number 32768 would turn
  // negative, and 40000 would become -25536; cut to 16 bits, 65536 would become 0. The messages
  // hold nothing but their header, which is enough for a link.
  for (const int index : {32767, 32768, 40000, 65535, 65536, 0x7fffffff}) {
    const NetInterface iface =
        onlyLink(MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(index)).build());
    EXPECT_EQ(iface.index, index);
  }
}

TEST(LinkDumpTest, FlagTable) {
  // Each of the first rows sets a single kernel flag, so two flags mapped to each other's bits
  // would show. The last row holds flags that the listing does not report, and together they must
  // give 0.
  const std::pair<unsigned, std::uint32_t> cases[] = {
      {IFF_UP, kFlagUp},
      {IFF_BROADCAST, kFlagBroadcast},
      {IFF_LOOPBACK, kFlagLoopback},
      {IFF_POINTOPOINT, kFlagPointToPoint},
      {IFF_MULTICAST, kFlagMulticast},
      {IFF_RUNNING, kFlagRunning},
      {IFF_NOARP | IFF_PROMISC | IFF_LOWER_UP | IFF_DORMANT, 0},
  };
  for (const auto& [kernel, ours] : cases) {
    const NetInterface iface =
        onlyLink(MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1, 1, kernel)).build());
    EXPECT_EQ(iface.flags, ours) << "kernel flags " << kernel;
  }
}

struct HardwareCase {
  const char* label;
  // Goes into ifi_type. The same bytes can be a tunnel endpoint for one type and a hardware
  // address for another.
  unsigned short linkType;
  // std::nullopt leaves IFLA_ADDRESS out altogether, which is not the same as an attribute with no
  // bytes in it.
  std::optional<Bytes> attribute;
  // Empty where the link has no hardware address to show.
  Bytes expected;
  std::optional<Bytes> earlierAttribute = std::nullopt;  // an IFLA_ADDRESS before it
};

// A tunnel puts the IP address of its endpoint into IFLA_ADDRESS, and that is not a hardware
// address. It is recognized by type and length together: four bytes for the IPv4 tunnel types,
// sixteen for the IPv6 ones. Any other length is kept, so four bytes on an ip6gre link survive.
// Apart from that, a value of nothing but zeros counts as no address, whatever its length or type.
TEST(LinkDumpTest, HardwareAddressRules) {
  const Bytes endpoint4 = {10, 0, 0, 1};
  Bytes endpoint16(16, 0);
  // A byte other than zero, so that the endpoint is dropped for its type and length and not by the
  // rule for zeros.
  endpoint16[15] = 1;
  // Twenty different bytes from 0x80 to 0x93, so a cut or reordered address cannot pass for the
  // whole one.
  Bytes infiniband(20);
  for (int i = 0; i < 20; ++i)
    infiniband[i] = static_cast<std::uint8_t>(0x80 + i);
  const Bytes six = {2, 0, 0, 0, 0, 1};
  const HardwareCase cases[] = {
      {"loopback_zeros", ARPHRD_LOOPBACK, Bytes(6, 0), {}},
      {"no_attribute", ARPHRD_NONE, std::nullopt, {}},
      {"zeros_of_any_length", ARPHRD_ETHER, Bytes(3, 0), {}},
      {"ipip_endpoint", ARPHRD_TUNNEL, endpoint4, {}},
      {"sit_endpoint", ARPHRD_SIT, endpoint4, {}},
      {"gre_endpoint", ARPHRD_IPGRE, endpoint4, {}},
      {"gre_other_length_kept", ARPHRD_IPGRE, six, six},
      {"ip6tnl_endpoint", ARPHRD_TUNNEL6, endpoint16, {}},
      {"ip6gre_endpoint", ARPHRD_IP6GRE, endpoint16, {}},
      {"ip6gre_four_bytes_kept", ARPHRD_IP6GRE, endpoint4, endpoint4},
      {"ip6gre_other_length_kept", ARPHRD_IP6GRE, infiniband, infiniband},
      {"ether_four_bytes_kept", ARPHRD_ETHER, endpoint4, endpoint4},
      {"infiniband_whole", ARPHRD_INFINIBAND, infiniband, infiniband},
      // The last IFLA_ADDRESS decides, as the last of any attribute does.
      {"later_zeros_replace_an_address", ARPHRD_ETHER, Bytes(6, 0), {}, six},
  };
  for (const HardwareCase& c : cases) {
    MessageBuilder message(RTM_NEWLINK, kPort);
    message.fixed(linkHeader(1, c.linkType));
    // The order of these two lines is the order in the message. In the case that uses both, six
    // bytes that would be kept come first and zeros after them, and the expected address is empty.
    if (c.earlierAttribute) message.attribute(IFLA_ADDRESS, *c.earlierAttribute);
    if (c.attribute) message.attribute(IFLA_ADDRESS, *c.attribute);
    EXPECT_EQ(onlyLink(message.build()).hardwareAddress, c.expected) << c.label;
  }
}

// The links arrive with indexes 3, 1, 2 and must stay in that order, sorted neither by index nor
// by name. The address message between them is passed over without ending the walk.
TEST(LinkDumpTest, KeepsKernelOrderSkipsOtherTypesAndStopsAtDone) {
  const Bytes reply = join(
      {linkMessage(3, "c"),
       MessageBuilder(RTM_NEWADDR, kPort).fixed(addressHeader(3, 2, 8)).build(),
       linkMessage(1, "a"), linkMessage(2, "b"), doneMessage(kPort), linkMessage(4, "after-done")});
  // The link behind the NLMSG_DONE would add a fourth name.
  const auto result = parseLinkDump(reply);
  ASSERT_TRUE(result.ok());
  std::vector<std::string> names;
  for (const NetInterface& iface : result.value())
    names.push_back(iface.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(LinkDumpTest, MalformedRepliesFailWithTheirStep) {
  const std::string attributeFailure = "route ip+net: parsenetlinkrouteattr: invalid argument";
  // An attribute that claims more bytes than its message holds.
  Bytes overlong = MessageBuilder(RTM_NEWLINK, kPort)
                       .fixed(linkHeader(1))
                       .attribute(IFLA_IFNAME, std::string("eth0"))
                       .build();
  // The attribute starts right behind the two headers, at offset 32, and rta_len is its first
  // field. On a little-endian machine this byte is the low one, and as the length was 9, setting
  // it alone changes the whole field to 200.
  overlong[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 200;
  // The last attribute has 12 bytes left in its message and claims 13.
  Bytes oneBytePast = overlong;
  oneBytePast[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 13;
  // An attribute that claims less than its own header, before a good one.
  Bytes belowHeader = MessageBuilder(RTM_NEWLINK, kPort)
                          .fixed(linkHeader(1))
                          .attribute(0x7ff0, Bytes{})
                          .attribute(IFLA_IFNAME, std::string("eth0"))
                          .build();
  // Rounded up to four, a length of 2 leads exactly to the good IFLA_IFNAME behind it. The walk
  // would find nothing wrong if it did not check the length itself against the header's size.
  belowHeader[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 2;
  // One that claims a byte less than its header: what follows the header
  // would be read as the next attribute.
  Bytes oneBelowHeader = belowHeader;
  oneBelowHeader[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 3;
  // Values of two and three bytes give an rta_len of 6 and 7, and both are padded to 8. The
  // framing is therefore sound, and only the size of the value can be refused.
  auto withMtu = [](const Bytes& value) {
    return join(
        {MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).attribute(IFLA_MTU, value).build(),
         doneMessage(kPort)});
  };
  // The attribute cases end with a good NLMSG_DONE, so the failure comes from the record and not
  // from the exchange. The raw payload of eight bytes is half an ifinfomsg: too short a link
  // header is reported as an attribute failure too.
  const std::pair<Bytes, std::string> cases[] = {
      {join({overlong, doneMessage(kPort)}), attributeFailure},
      {join({oneBytePast, doneMessage(kPort)}), attributeFailure},
      {join({belowHeader, doneMessage(kPort)}), attributeFailure},
      {join({oneBelowHeader, doneMessage(kPort)}), attributeFailure},
      {join({MessageBuilder(RTM_NEWLINK, kPort).raw(Bytes(8, 0)).build(), doneMessage(kPort)}),
       attributeFailure},
      // An MTU is read only from an attribute that holds all four bytes.
      {withMtu(Bytes(2)), attributeFailure},
      {withMtu(Bytes(3)), attributeFailure},
      // Broken framing is a fault of the exchange, found before any record.
      {MessageBuilder(RTM_NEWLINK, kPort).fixed(linkHeader(1)).build(500), kInvalid},
  };
  for (const auto& [reply, expected] : cases) {
    const auto result = parseLinkDump(reply);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().text, expected);
  }
}

TEST(LinkDumpTest, EmptyNameAttributeAndFinalAttributeWithoutPadding) {
  Bytes message = MessageBuilder(RTM_NEWLINK, kPort)
                      .fixed(linkHeader(5))
                      .attribute(IFLA_IFNAME, Bytes())
                      .attribute(IFLA_ADDRESS, Bytes{1, 2, 3})
                      .build();
  // Drop the last attribute's padding byte: the message ends with its value.
  message.pop_back();
  // The length field still counts the dropped byte, 44 where 43 are left, and would make the
  // message run past its datagram. nlmsg_len is the first field of the header, so the copy goes to
  // the start.
  const std::uint32_t length = static_cast<std::uint32_t>(message.size());
  std::memcpy(message.data(), &length, 4);
  // The NLMSG_DONE travels in its own datagram: joined behind 43 bytes it would not start on a
  // four-byte boundary, where the walk looks for it.
  const auto result = ifreport::parseLinkDump({message, doneMessage(kPort)}, kPort);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.value().size(), 1u);
  // An IFLA_IFNAME without even a terminating zero is an empty name, not a malformed attribute.
  EXPECT_EQ(result.value()[0].name, "");
  // All three bytes are there: padding missing after the last value takes nothing from the value.
  EXPECT_EQ(result.value()[0].hardwareAddress, (Bytes{1, 2, 3}));
}

// --- Address records --------------------------------------------------------

TEST(AddressDumpTest, KeepsTheInterfacesAddressesInOrder) {
  Bytes v6(16, 0);
  // Together with the two lines below this makes 2001::1.
  v6[0] = 0x20;
  v6[1] = 0x01;
  v6[15] = 1;
  const Bytes reply = join({
      MessageBuilder(RTM_NEWADDR, kPort)
          .fixed(addressHeader(2, AF_INET, 24))
          .attribute(IFA_ADDRESS, Bytes{192, 168, 1, 10})
          .attribute(IFA_LOCAL, Bytes{192, 168, 1, 10})
          .attribute(IFA_LABEL, std::string("eth0"))
          .build(),
      MessageBuilder(RTM_NEWADDR, kPort)
          .fixed(addressHeader(3, AF_INET, 8))
          .attribute(IFA_LOCAL, Bytes{10, 9, 9, 9})
          .build(),
      MessageBuilder(RTM_NEWADDR, kPort)
          .fixed(addressHeader(2, AF_INET6, 64))
          .attribute(IFA_ADDRESS, v6)
          .build(),
      MessageBuilder(RTM_NEWADDR, kPort)
          .fixed(addressHeader(2, AF_INET, 0))
          .attribute(IFA_LOCAL, Bytes{0, 0, 0, 0})
          .build(),
      MessageBuilder(RTM_NEWADDR, kPort)
          .fixed(addressHeader(2, 17 /* AF_PACKET */, 8))
          .attribute(IFA_ADDRESS, Bytes{1, 2, 3, 4})
          .build(),
      MessageBuilder(RTM_NEWADDR, kPort).fixed(addressHeader(2, AF_INET, 8)).build(),
      // Only RTM_NEWADDR messages hold addresses.
      MessageBuilder(RTM_DELADDR, kPort)
          .fixed(addressHeader(2, AF_INET, 16))
          .attribute(IFA_LOCAL, Bytes{10, 1, 1, 1})
          .build(),
      doneMessage(kPort),
  });
  const auto result = parseAddressDump(reply, 2);
  ASSERT_TRUE(result.ok()) << result.failure().text;
  const auto& addrs = result.value();
  ASSERT_EQ(addrs.size(), 3u);
  EXPECT_EQ(addrs[0].ip, mapped({192, 168, 1, 10}));
  // The mask of an IPv4 address keeps its four bytes, although the address itself is held in the
  // sixteen-byte mapped form.
  EXPECT_EQ(addrs[0].mask, (Bytes{0xff, 0xff, 0xff, 0x00}));
  EXPECT_EQ(addrs[1].ip, v6);
  // A prefix of 64 fills the first eight of sixteen bytes.
  EXPECT_EQ(addrs[1].mask, join({Bytes(8, 0xff), Bytes(8, 0)}));
  EXPECT_EQ(cidrText(addrs[2]), "0.0.0.0/0");
}

// Addresses belong to the interface whose whole 32-bit index they carry:
// indexes past 16 bits, and indexes that share their low 16 bits.
TEST(AddressDumpTest, MatchesTheWholeIndex) {
  struct IndexCase {
    // Unsigned, as ifa_index is in the message, while the interface's own index is signed. The
    // comparison has to bring the two together without losing bits.
    std::uint32_t messageIndex;
    std::int32_t interfaceIndex;
    bool kept;
  };
  // The rows that must not match agree in their low 16 bits: 40000 + 65536 is 105536, and 65537
  // shares its low half with 1. The last row asks for -25536, which is what 40000 turns into when
  // it is read as a signed 16-bit number.
  const IndexCase cases[] = {
      {32767, 32767, true},
      {32768, 32768, true},
      {40000, 40000, true},
      {65535, 65535, true},
      {65536, 65536, true},
      {0x7fffffff, 0x7fffffff, true},
      {40000 + 65536, 40000, false},
      {40000, 40000 + 65536, false},
      {65537, 1, false},
      {1, 65537, false},
      {40000, 40000 - 65536, false},
  };
  for (const IndexCase& c : cases) {
    ifaddrmsg header = addressHeader(0, AF_INET, 24);
    // Set on the header directly, so the case's unsigned value gets into the message without
    // passing through the helper's int.
    header.ifa_index = c.messageIndex;
    const Bytes message = MessageBuilder(RTM_NEWADDR, kPort)
                              .fixed(header)
                              .attribute(IFA_LOCAL, Bytes{192, 0, 2, 1})
                              .build();
    const auto result = parseAddressDump(join({message, doneMessage(kPort)}), c.interfaceIndex);
    ASSERT_TRUE(result.ok()) << result.failure().text;
    // An address for another interface is no failure; it is just not in the list.
    EXPECT_EQ(result.value().size(), c.kept ? 1u : 0u)
        << "message for " << c.messageIndex << ", interface " << c.interfaceIndex;
  }
}

// On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL the interface's own.
// IFA_ADDRESS comes first here, so a reader that took the first address it met would report
// 10.0.0.2. Where there is no IFA_LOCAL, as in the mask test below, IFA_ADDRESS is used.
TEST(AddressDumpTest, PointToPointGivesTheLocalAddressNotThePeer) {
  const Bytes reply = join({MessageBuilder(RTM_NEWADDR, kPort)
                                .fixed(addressHeader(4, AF_INET, 32))
                                .attribute(IFA_ADDRESS, Bytes{10, 0, 0, 2})
                                .attribute(IFA_LOCAL, Bytes{10, 0, 0, 1})
                                .build(),
                            doneMessage(kPort)});
  const auto result = parseAddressDump(reply, 4);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.value().size(), 1u);
  EXPECT_EQ(cidrText(result.value()[0]), "10.0.0.1/32");
}

TEST(AddressDumpTest, MaskFromPrefixLength) {
  // A prefix of 20 is two full bytes and four bits, hence 0xf0 in the third. A prefix longer than
  // the address, 33 or 129, gives an empty mask.
  const std::tuple<unsigned char, unsigned char, Bytes> cases[] = {
      {AF_INET, 20, {0xff, 0xff, 0xf0, 0x00}},
      {AF_INET, 32, Bytes(4, 0xff)},
      {AF_INET, 0, Bytes(4, 0)},
      {AF_INET, 33, {}},
      {AF_INET6, 128, Bytes(16, 0xff)},
      {AF_INET6, 129, {}},
  };
  for (const auto& [family, prefix, mask] : cases) {
    // Round brackets, so this is four or sixteen bytes of value 1 and not a list of two bytes.
    const Bytes value(family == AF_INET ? 4 : 16, 1);
    const auto result = parseAddressDump(join({MessageBuilder(RTM_NEWADDR, kPort)
                                                   .fixed(addressHeader(1, family, prefix))
                                                   .attribute(IFA_ADDRESS, value)
                                                   .build(),
                                               doneMessage(kPort)}),
                                         1);
    ASSERT_TRUE(result.ok());
    // The address stays in the list even when its prefix length is out of range; only the mask is
    // empty.
    ASSERT_EQ(result.value().size(), 1u);
    EXPECT_EQ(result.value()[0].mask, mask) << "prefix " << int(prefix);
  }
}

TEST(AddressDumpTest, Ipv6ValueIsFittedToSixteenBytesAndShortIpv4Fails) {
  // The prefix length is 64 for both families. The IPv4 cases fail over their value, so their mask
  // does not matter.
  auto parse = [](unsigned char family, const Bytes& value) {
    return parseAddressDump(join({MessageBuilder(RTM_NEWADDR, kPort)
                                      .fixed(addressHeader(1, family, 64))
                                      .attribute(IFA_ADDRESS, value)
                                      .build(),
                                  doneMessage(kPort)}),
                            1);
  };
  const auto v6 = parse(AF_INET6, Bytes{0xfe, 0x80});
  ASSERT_TRUE(v6.ok());
  // Two bytes are filled up with fourteen zeros, which makes the address fe80::.
  EXPECT_EQ(v6.value()[0].ip, join({Bytes{0xfe, 0x80}, Bytes(14, 0)}));
  Bytes longer(20);
  // The bytes run from 1 to 20, so the comparison shows that the first sixteen are kept and the
  // last four cut off.
  for (std::size_t i = 0; i < longer.size(); ++i)
    longer[i] = static_cast<std::uint8_t>(i + 1);
  const auto long6 = parse(AF_INET6, longer);
  ASSERT_TRUE(long6.ok());
  EXPECT_EQ(long6.value()[0].ip, Bytes(longer.begin(), longer.begin() + 16));
  // Both values are padded to a whole attribute, so the framing holds and the refusal is about the
  // value. IPv4 has no filling up: a short address is an error, where a short IPv6 one is not.
  for (const Bytes& value : {Bytes{10, 0}, Bytes{10, 0, 0}}) {
    const auto v4 = parse(AF_INET, value);
    ASSERT_FALSE(v4.ok()) << value.size() << " bytes";
    EXPECT_EQ(v4.failure().text, "route ip+net: parsenetlinkrouteattr: invalid argument");
  }
}

TEST(AddressDumpTest, MalformedRepliesFailWithTheirStep) {
  const std::string attributeFailure = "route ip+net: parsenetlinkrouteattr: invalid argument";
  // A payload too short for the address header, padded as the kernel pads.
  auto shortHeader = [](std::size_t length) {
    Bytes message = MessageBuilder(RTM_NEWADDR, kPort).raw(Bytes(length, 0)).build();
    // Padding added after build() is not in the declared length: with seven of the eight header
    // bytes nlmsg_len stays at 23, while the NLMSG_DONE joined behind it starts at 24. The checker
    // is content with that, so the short header is left for the record reader to find.
    message.resize(testing_support::padded(message.size()), 0);
    return message;
  };
  // Attributes that do not frame, in a family that holds no address we show.
  Bytes otherFamily = MessageBuilder(RTM_NEWADDR, kPort)
                          .fixed(addressHeader(1, 17 /* AF_PACKET */, 8))
                          .attribute(IFA_ADDRESS, Bytes{1, 2, 3, 4})
                          .build();
  // The message carries index 1, the interface asked for below, so its attributes are checked even
  // though an address of this family would not be listed.
  otherFamily[NLMSG_HDRLEN + sizeof(ifaddrmsg)] = 3;  // rta_len below its header
  const Bytes cases[] = {
      // No index to tell whose address it is: malformed for every interface.
      shortHeader(sizeof(ifaddrmsg) - 1),
      shortHeader(0),
      otherFamily,
  };
  // The NLMSG_DONE makes each exchange end well, which leaves the record as the only source of the
  // failure.
  for (const Bytes& message : cases) {
    const auto result = parseAddressDump(join({message, doneMessage(kPort)}), 1);
    ASSERT_FALSE(result.ok()) << message.size() << " bytes";
    EXPECT_EQ(result.failure().text, attributeFailure);
  }
}

// One reply is read for two interfaces. For 1 the broken message is somebody else's and is passed
// over before its attributes matter; for 9 the same bytes fail the whole list.
TEST(AddressDumpTest, MalformedAttributeOnlyMattersForOurInterface) {
  Bytes broken = MessageBuilder(RTM_NEWADDR, kPort)
                     .fixed(addressHeader(9, AF_INET, 8))
                     .attribute(IFA_ADDRESS, Bytes{1, 2, 3, 4})
                     .build();
  broken[NLMSG_HDRLEN + sizeof(ifaddrmsg)] = 3;  // rta_len below its header
  const Bytes reply = join({broken, doneMessage(kPort)});
  // Only the index differs between this call and the next, so nothing else can explain the
  // different outcome.
  EXPECT_TRUE(parseAddressDump(reply, 1).ok());
  const auto ours = parseAddressDump(reply, 9);
  ASSERT_FALSE(ours.ok());
  EXPECT_EQ(ours.failure().text, "route ip+net: parsenetlinkrouteattr: invalid argument");
}

// --- Text forms -------------------------------------------------------------

TEST(TextFormTest, HardwareAddress) {
  EXPECT_EQ(hardwareAddressText(Bytes{}), "");
  EXPECT_EQ(hardwareAddressText(Bytes{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "00:1a:2b:3c:4d:5e");
  const std::string twenty = hardwareAddressText(Bytes(20, 0xab));
  // Twenty bytes of two digits each and nineteen colons between them: 40 + 19 = 59. Nothing is cut
  // off at the usual six bytes.
  EXPECT_EQ(twenty.size(), 59u);
  EXPECT_EQ(twenty.substr(0, 6), "ab:ab:");
}

TEST(TextFormTest, Cidr) {
  // The number behind the slash is the count of one bits in the mask. {0xff, 0x0f, 0, 0x01} has 8
  // + 4 + 1 and gives 13, although no prefix looks like that. A sixteen-byte mask on an IPv4
  // address counts by its last four bytes only, so eight bytes of 0xff followed by eight zeros
  // give /0. The address itself may come as four bytes or in the mapped form, and the text is the
  // same kind.
  const std::pair<InterfaceAddress, std::string> cases[] = {
      {{mapped({192, 168, 1, 10}), {0xff, 0xff, 0xff, 0}}, "192.168.1.10/24"},
      {{{127, 0, 0, 1}, {0xff, 0, 0, 0}}, "127.0.0.1/8"},
      {{mapped({10, 0, 0, 5}), Bytes(4, 0xff)}, "10.0.0.5/32"},
      {{mapped({255, 255, 255, 255}), Bytes(4, 0)}, "255.255.255.255/0"},
      // An IPv4-mapped IPv6 address: the mask's last four bytes.
      {{mapped({198, 51, 100, 7}), join({Bytes(15, 0xff), Bytes{0}})}, "198.51.100.7/24"},
      {{mapped({198, 51, 100, 7}), join({Bytes(8, 0xff), Bytes(8, 0)})}, "198.51.100.7/0"},
      {{mapped({255, 255, 255, 255}), Bytes(4, 0xff)}, "255.255.255.255/32"},
      // The one bits, wherever they are.
      {{mapped({10, 1, 2, 3}), {0xff, 0x0f, 0, 0x01}}, "10.1.2.3/13"},
      // Too short for an IPv4 address: nothing is read past its bytes.
      {{{10, 0, 0}, Bytes(4, 0xff)}, ""},
  };
  for (const auto& [address, expected] : cases)
    EXPECT_EQ(cidrText(address), expected);
}

TEST(TextFormTest, Ipv4Test) {
  // Starts from a good mapped address and changes a single byte, so a false answer can only come
  // from that byte.
  auto mappedWith = [](std::size_t at, std::uint8_t value) {
    Bytes ip = mapped({1, 2, 3, 4});
    ip[at] = value;
    return ip;
  };
  // Length comes first: four bytes are IPv4 whatever they hold, sixteen only with the mapped
  // prefix, and any other length is not, the empty one included.
  const std::tuple<const char*, Bytes, bool> cases[] = {
      {"four_bytes", {1, 2, 3, 4}, true},
      {"mapped", mapped({1, 2, 3, 4}), true},
      {"byte_11_not_ff", mappedWith(11, 0xfe), false},
      {"byte_10_not_ff", mappedWith(10, 0x00), false},
      {"byte_0_not_zero", mappedWith(0, 0x20), false},
      // ::1:ffff:1.2.3.4 is no IPv4-mapped address: all ten leading bytes count.
      {"byte_9_not_zero", mappedWith(9, 0x01), false},
      {"all_zero", Bytes(16, 0), false},
      {"five_bytes", Bytes(5, 0), false},
      {"empty", {}, false},
  };
  for (const auto& [label, ip, expected] : cases)
    EXPECT_EQ(isIPv4(ip), expected) << label;
}

// By name: most numbers differ between architectures (MIPS's from x86's).
// Every text the table holds, for the wording is the report's own and no
// other part of the suite reads most of them.
TEST(FailureTextTest, ErrorNumbers) {
  // A number without a text of its own is given as "errno" and the number, and this covers 0 and
  // -1 as well as numbers past the table. EHWPOISON is such a number although it has a name; its
  // expected text is put together from the macro because the value depends on the architecture.
  const std::pair<int, std::string> cases[] = {
      {0, "errno 0"},
      {EPERM, "operation not permitted"},
      {ENOENT, "no such file or directory"},
      {ESRCH, "no such process"},
      {EINTR, "interrupted system call"},
      {EIO, "input/output error"},
      {ENXIO, "no such device or address"},
      {E2BIG, "argument list too long"},
      {ENOEXEC, "exec format error"},
      {EBADF, "bad file descriptor"},
      {ECHILD, "no child processes"},
      {EAGAIN, "resource temporarily unavailable"},
      {ENOMEM, "cannot allocate memory"},
      {EACCES, "permission denied"},
      {EFAULT, "bad address"},
      {ENOTBLK, "block device required"},
      {EBUSY, "device or resource busy"},
      {EEXIST, "file exists"},
      {EXDEV, "invalid cross-device link"},
      {ENODEV, "no such device"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EINVAL, "invalid argument"},
      {ENFILE, "too many open files in system"},
      {EMFILE, "too many open files"},
      {ENOTTY, "inappropriate ioctl for device"},
      {ETXTBSY, "text file busy"},
      {EFBIG, "file too large"},
      {ENOSPC, "no space left on device"},
      {ESPIPE, "illegal seek"},
      {EROFS, "read-only file system"},
      {EMLINK, "too many links"},
      {EPIPE, "broken pipe"},
      {EDOM, "numerical argument out of domain"},
      {ERANGE, "numerical result out of range"},
      {EDEADLK, "resource deadlock avoided"},
      {ENAMETOOLONG, "file name too long"},
      {ENOLCK, "no locks available"},
      {ENOSYS, "function not implemented"},
      {ENOTEMPTY, "directory not empty"},
      {ELOOP, "too many levels of symbolic links"},
      {ENOMSG, "no message of desired type"},
      {EIDRM, "identifier removed"},
      {ECHRNG, "channel number out of range"},
      {EL2NSYNC, "level 2 not synchronized"},
      {EL3HLT, "level 3 halted"},
      {EL3RST, "level 3 reset"},
      {ELNRNG, "link number out of range"},
      {EUNATCH, "protocol driver not attached"},
      {ENOCSI, "no CSI structure available"},
      {EL2HLT, "level 2 halted"},
      {EBADE, "invalid exchange"},
      {EBADR, "invalid request descriptor"},
      {EXFULL, "exchange full"},
      {ENOANO, "no anode"},
      {EBADRQC, "invalid request code"},
      {EBADSLT, "invalid slot"},
      {EBFONT, "bad font file format"},
      {ENOSTR, "device not a stream"},
      {ENODATA, "no data available"},
      {ETIME, "timer expired"},
      {ENOSR, "out of streams resources"},
      {ENONET, "machine is not on the network"},
      {ENOPKG, "package not installed"},
      {EREMOTE, "object is remote"},
      {ENOLINK, "link has been severed"},
      {EADV, "advertise error"},
      {ESRMNT, "srmount error"},
      {ECOMM, "communication error on send"},
      {EPROTO, "protocol error"},
      {EMULTIHOP, "multihop attempted"},
      {EDOTDOT, "RFS specific error"},
      {EBADMSG, "bad message"},
      {EOVERFLOW, "value too large for defined data type"},
      {ENOTUNIQ, "name not unique on network"},
      {EBADFD, "file descriptor in bad state"},
      {EREMCHG, "remote address changed"},
      {ELIBACC, "can not access a needed shared library"},
      {ELIBBAD, "accessing a corrupted shared library"},
      {ELIBSCN, ".lib section in a.out corrupted"},
      {ELIBMAX, "attempting to link in too many shared libraries"},
      {ELIBEXEC, "cannot exec a shared library directly"},
      {EILSEQ, "invalid or incomplete multibyte or wide character"},
      {ERESTART, "interrupted system call should be restarted"},
      {ESTRPIPE, "streams pipe error"},
      {EUSERS, "too many users"},
      {ENOTSOCK, "socket operation on non-socket"},
      {EDESTADDRREQ, "destination address required"},
      {EMSGSIZE, "message too long"},
      {EPROTOTYPE, "protocol wrong type for socket"},
      {ENOPROTOOPT, "protocol not available"},
      {EPROTONOSUPPORT, "protocol not supported"},
      {ESOCKTNOSUPPORT, "socket type not supported"},
      {EOPNOTSUPP, "operation not supported"},
      {EPFNOSUPPORT, "protocol family not supported"},
      {EAFNOSUPPORT, "address family not supported by protocol"},
      {EADDRINUSE, "address already in use"},
      {EADDRNOTAVAIL, "cannot assign requested address"},
      {ENETDOWN, "network is down"},
      {ENETUNREACH, "network is unreachable"},
      {ENETRESET, "network dropped connection on reset"},
      {ECONNABORTED, "software caused connection abort"},
      {ECONNRESET, "connection reset by peer"},
      {ENOBUFS, "no buffer space available"},
      {EISCONN, "transport endpoint is already connected"},
      {ENOTCONN, "transport endpoint is not connected"},
      {ESHUTDOWN, "cannot send after transport endpoint shutdown"},
      {ETOOMANYREFS, "too many references: cannot splice"},
      {ETIMEDOUT, "connection timed out"},
      {ECONNREFUSED, "connection refused"},
      {EHOSTDOWN, "host is down"},
      {EHOSTUNREACH, "no route to host"},
      {EALREADY, "operation already in progress"},
      {EINPROGRESS, "operation now in progress"},
      {ESTALE, "stale NFS file handle"},
      {EUCLEAN, "structure needs cleaning"},
      {ENOTNAM, "not a XENIX named type file"},
      {ENAVAIL, "no XENIX semaphores available"},
      {EISNAM, "is a named type file"},
      {EREMOTEIO, "remote I/O error"},
      {EDQUOT, "disk quota exceeded"},
      {ENOMEDIUM, "no medium found"},
      {EMEDIUMTYPE, "wrong medium type"},
      {ECANCELED, "operation canceled"},
      {ENOKEY, "required key not available"},
      {EKEYEXPIRED, "key has expired"},
      {EKEYREVOKED, "key has been revoked"},
      {EKEYREJECTED, "key was rejected by service"},
      {EOWNERDEAD, "owner died"},
      {ENOTRECOVERABLE, "state not recoverable"},
      {ERFKILL, "operation not possible due to RF-kill"},
      {EHWPOISON, "errno " + std::to_string(EHWPOISON)},
      {4095, "errno 4095"},
      {-1, "errno -1"},
  };
  for (const auto& [number, text] : cases)
    EXPECT_EQ(systemErrorText(number), text) << number;
  // The step gives the middle of the text and the error number its end, so the same errno reads
  // differently for another step.
  EXPECT_EQ(routeFailure(kStepExchange, EACCES).text,
            "route ip+net: netlinkrib: permission denied");
}

// --- What a listing gives ----------------------------------------------------

// A result is a value or a failure and gives only what it holds: asking it for
// the other ends the process at once, so no caller reads an empty list where
// a listing failed.
TEST(ResultDeathTest, GivesWhatItHoldsAndEndsTheProcessWhenAskedForTheOther) {
  // In this style the child process runs the test binary again from its start and does not go on
  // from a bare fork, which keeps threads of the parent from upsetting it. GoogleTest puts the
  // flag back when the test ends.
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  const Result<std::vector<int>> listed = std::vector<int>{7};
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value(), std::vector<int>{7});
  // A failure converts to a result of any value type; the const results here show that reading
  // needs no change to them.
  const Result<std::vector<int>> failed = routeFailure(kStepExchange, EPERM);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().text, "route ip+net: netlinkrib: operation not permitted");

  // Each statement runs in a child process, which is what has to die of SIGABRT; the test itself
  // goes on. The cast drops the returned value, which is of no interest.
  EXPECT_EXIT((void)failed.value(), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT((void)listed.failure(), testing::KilledBySignal(SIGABRT), "");
  // Not const, so that the move below reaches the value() for an expiring result. That one hands
  // the list out and has to make the same check as the others.
  Result<std::vector<int>> moved = routeFailure(kStepExchange, EPERM);
  // The move happens in the child process only, so the parent's object is untouched.
  EXPECT_EXIT((void)std::move(moved).value(), testing::KilledBySignal(SIGABRT), "");
}

// A listing's result is its exchange's failure whenever there is one, and an
// interface that is in no message of the address dump has no addresses.
TEST(ListingTest, FailuresPassThroughAndAVanishedInterfaceHasNoAddresses) {
  LinkRecords links;
  // The replay itself ends well and leaves a complete link in the records. That makes the next
  // step meaningful: the failure has to win over records that are there.
  ASSERT_FALSE(replayDump({join({linkMessage(1, "lo"), doneMessage(kPort)})}, kPort, links));
  const auto interfaces =
      std::move(links).resultAfter(Failure{"route ip+net: netlinkrib: permission denied"});
  // Passed through word for word, and without the link: no partial list goes along with a failure.
  ASSERT_FALSE(interfaces.ok());
  EXPECT_EQ(interfaces.failure().text, "route ip+net: netlinkrib: permission denied");

  // The interface went between the two dumps: its index is in no message.
  const auto addrs = parseAddressDump(join({MessageBuilder(RTM_NEWADDR, kPort)
                                                .fixed(addressHeader(1, AF_INET, 8))
                                                .attribute(IFA_LOCAL, Bytes{127, 0, 0, 1})
                                                .build(),
                                            doneMessage(kPort)}),
                                      12);
  // The only message is for index 1 and the list was asked for index 12, so a dump that ended well
  // gives an empty list and not an error.
  ASSERT_TRUE(addrs.ok());
  EXPECT_TRUE(addrs.value().empty());

  // Or the kernel, asked for that interface's addresses alone, ended the
  // filtered dump with ENODEV.
  const auto filtered = ifreport::parseAddressDump({doneMessage(kPort, -ENODEV)}, kPort, 12,
                                                   /*missingDeviceIsEnd=*/true);
  // The flag makes the difference: the same datagram fails a dump without it, as
  // vanished_device_without_filtering shows at the checker.
  ASSERT_TRUE(filtered.ok()) << filtered.failure().text;
  EXPECT_TRUE(filtered.value().empty());
}

}  // namespace
}  // namespace ifreport
