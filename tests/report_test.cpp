#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "facility.h"
#include "format.h"
#include "netlink_builder.h"
#include "style/style.h"

namespace ifreport {
namespace {

using testing_support::ipv4;

InterfaceAddress loopback6() {
  Bytes ip(16, 0);
  ip[15] = 1;
  return {ip, Bytes(16, 0xff)};
}

NetInterface link(int index, std::string name, Bytes mac, std::uint32_t mtu, bool up) {
  return {.index = index,
          .mtu = mtu,
          .name = std::move(name),
          .hardwareAddress = std::move(mac),
          .flags = up ? kFlagUp | kFlagMulticast : 0u};
}

NetInterface lo() {
  return link(1, "lo", {}, 65536, true);
}
NetInterface eth0() {
  return link(2, "eth0", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, 1500, true);
}

// A listing from fixed records; an index missing from addresses fails.
struct FakeHost {
  Result<std::vector<NetInterface>> interfaces = std::vector<NetInterface>{};
  std::map<int, std::vector<InterfaceAddress>> addresses;

  InterfaceListing listing() const {
    return {[this] { return interfaces; },
            [this](const NetInterface& iface) -> Result<std::vector<InterfaceAddress>> {
              const auto found = addresses.find(iface.index);
              if (found == addresses.end()) {
                return Failure{"route ip+net: netlinkrib: no buffer space available"};
              }
              return found->second;
            }};
  }
};

struct Captured {
  std::vector<std::string> writes;
  // For each address listing, the last write made before it.
  std::vector<std::string> lastWriteBeforeAddressListing;
  int levelQueries = 0;
  std::string all() const {
    std::string joined;
    for (const auto& w : writes)
      joined += w;
    return joined;
  }
};

Captured run(const FakeHost& host, ColorLevel level) {
  Captured captured;
  InterfaceListing listing = host.listing();
  listing.addresses = [&, addresses = listing.addresses](const NetInterface& iface) {
    captured.lastWriteBeforeAddressListing.push_back(
        captured.writes.empty() ? std::string() : captured.writes.back());
    return addresses(iface);
  };
  writeReport(
      listing, [&](std::string_view bytes) { captured.writes.emplace_back(bytes); },
      [&] {
        ++captured.levelQueries;
        return level;
      });
  return captured;
}

TEST(ReportTest, EmptyListWritesNothingAndDecidesNoColor) {
  FakeHost host;
  const Captured out = run(host, ColorLevel::Plain);
  EXPECT_TRUE(out.writes.empty());
  EXPECT_EQ(out.levelQueries, 0);
}

TEST(ReportTest, PlainLayoutOfTheUsualInterfaces) {
  FakeHost host;
  host.interfaces =
      std::vector<NetInterface>{lo(), eth0(), link(3, "br0", {2, 0, 0, 0, 0, 9}, 1500, false)};
  host.addresses[1] = {ipv4({127, 0, 0, 1}, 8), loopback6()};
  host.addresses[2] = {ipv4({192, 168, 1, 10}, 24)};
  host.addresses[3] = {loopback6()};
  const Captured out = run(host, ColorLevel::Plain);
  EXPECT_EQ(out.all(),
            "lo   65536 UP\n"
            "   127.0.0.1/8\n"
            "\n"
            "eth0  52:54:00:12:34:56 1500 UP\n"
            "   192.168.1.10/24\n"
            "\n"
            "br0  02:00:00:00:00:09 1500 DOWN\n"
            "\n");
  // The header line goes out in four writes, each address line in one, and
  // an interface's addresses are listed only once its header line is out:
  // right after its state field, the line's last write.
  EXPECT_EQ(out.writes, (std::vector<std::string>{"lo ", " ", " 65536", " UP\n", "   127.0.0.1/8\n",
                                                  "\n", "eth0 ", " 52:54:00:12:34:56", " 1500",
                                                  " UP\n", "   192.168.1.10/24\n", "\n", "br0 ",
                                                  " 02:00:00:00:00:09", " 1500", " DOWN\n", "\n"}));
  EXPECT_EQ(out.lastWriteBeforeAddressListing,
            (std::vector<std::string>{" UP\n", " UP\n", " DOWN\n"}));
}

TEST(ReportTest, ColoredLayoutAt256Colors) {
  FakeHost host;
  host.interfaces =
      std::vector<NetInterface>{lo(), link(2, "eth1", {0xaa, 0, 0, 0, 0, 1}, 1500, false)};
  host.addresses[1] = {ipv4({127, 0, 0, 1}, 8), loopback6()};
  host.addresses[2] = {};
  EXPECT_EQ(run(host, ColorLevel::Indexed256).all(),
            "\x1b[1;38;5;63mlo\x1b[0m \x1b[2m \x1b[0m\x1b[2m 65536\x1b[0m \x1b[38;5;42mUP\x1b[0m\n"
            "   \x1b[38;5;203m127.0.0.1/8\x1b[0m\n"
            "\n"
            "\x1b[1;38;5;63meth1\x1b[0m \x1b[2m aa:00:00:00:00:01\x1b[0m\x1b[2m 1500\x1b[0m "
            "\x1b[38;5;196mDOWN\x1b[0m\n"
            "\n");
}

TEST(ReportTest, FailedAddressListingOfTheSecondOfThree) {
  FakeHost host;
  host.interfaces = std::vector<NetInterface>{lo(), eth0(), link(3, "br0", {}, 1500, true)};
  host.addresses[1] = {ipv4({127, 0, 0, 1}, 8)};
  host.addresses[3] = {ipv4({10, 0, 0, 1}, 16)};
  EXPECT_EQ(run(host, ColorLevel::Plain).all(),
            "lo   65536 UP\n"
            "   127.0.0.1/8\n"
            "\n"
            "eth0  52:54:00:12:34:56 1500 UP\n"
            "  Error getting addresses: route ip+net: netlinkrib: no buffer space available\n"
            "br0   1500 UP\n"
            "   10.0.0.1/16\n"
            "\n");
}

TEST(ReportTest, MtuOverItsWholeRange) {
  FakeHost host;
  host.interfaces = std::vector<NetInterface>{link(4, "big", {}, 4294967295u, true),
                                              link(5, "none", {}, 0, false)};
  host.addresses[4] = {};
  host.addresses[5] = {};
  EXPECT_EQ(run(host, ColorLevel::Plain).all(), "big   4294967295 UP\n\nnone   0 DOWN\n\n");
}

TEST(ReportTest, FailedInterfaceListingIsOneUnstyledLineAndDecidesNoColor) {
  FakeHost host;
  host.interfaces = Failure{"route ip+net: netlinkrib: permission denied"};
  const Captured out = run(host, ColorLevel::Indexed256);
  EXPECT_EQ(out.writes,
            (std::vector<std::string>{"Error: route ip+net: netlinkrib: permission denied\n"}));
  EXPECT_EQ(out.levelQueries, 0);
}

TEST(ReportTest, NamesAreEscapedBeforeStyling) {
  FakeHost host;
  host.interfaces = std::vector<NetInterface>{link(5, "e\x1b[31mX", {}, 1500, false)};
  host.addresses[5] = {};
  EXPECT_EQ(run(host, ColorLevel::Plain).all(), "e\\x1b[31mX   1500 DOWN\n\n");
  EXPECT_EQ(run(host, ColorLevel::Basic16).writes[0], "\x1b[1;94me\\x1b[31mX\x1b[0m ");
}

struct EscapeCase {
  const char* label;
  std::string name;
  std::string shown;
  // How much of name is the text; the rest lies beyond its end.
  std::size_t length = std::string::npos;
};

TEST(EscapeTest, ControlAndMalformedBytesBecomeHex) {
  const EscapeCase cases[] = {
      {"plain_ascii", "eth0", "eth0"},
      {"escape_and_bell", "a\x1b]0;x\x07", "a\\x1b]0;x\\x07"},
      {"newline_tab_cr_nul", std::string("a\n\t\r\0b", 6), "a\\x0a\\x09\\x0d\\x00b"},
      {"delete", "x\x7f", "x\\x7f"},
      // The ends of the C0 controls: 1F is the last, and space is text.
      {"last_c0_control_and_space", "a\x1f b", "a\\x1f b"},
      {"utf8_kept", "caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80",
       "caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80"},
      {"c1_csi_encoded",
       "a\xc2\x9b"
       "31m",
       "a\\xc2\\x9b31m"},
      {"c1_first_and_last", "\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      {"raw_c1_byte",
       "a\x9b"
       "31m",
       "a\\x9b31m"},
      {"lone_continuation", "\x80", "\\x80"},
      {"truncated_sequence", "\xe2\x82", "\\xe2\\x82"},
      {"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
      // Three bytes that would decode to ESC if overlong forms were allowed.
      {"overlong_escape", "\xe0\x80\x9b", "\\xe0\\x80\\x9b"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bad_lead_then_ascii",
       "\xff"
       "a",
       "\\xffa"},
      // A backslash is escaped too, so a name cannot spell another's escape.
      {"backslash", "a\\b", "a\\x5cb"},
      {"spelled_out_escape", "e\\x1b[31mX", "e\\x5cx1b[31mX"},
      // Bidirectional formatting characters and the line and paragraph
      // separators, each at the edges of its range; their neighbours stay.
      {"arabic_letter_mark", "a\xd8\x9c", "a\\xd8\\x9c"},
      {"arabic_neighbours_kept", "\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},
      {"lrm_and_rlm", "\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},
      {"line_separator", "\xe2\x80\xa8", "\\xe2\\x80\\xa8"},
      {"paragraph_separator", "\xe2\x80\xa9", "\\xe2\\x80\\xa9"},
      {"lre_and_rlo", "\xe2\x80\xaa\xe2\x80\xae", "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
      {"before_and_after_the_embeddings_kept", "\xe2\x80\xa7\xe2\x80\xaf",
       "\xe2\x80\xa7\xe2\x80\xaf"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      // Around the isolates, U+2060..U+206F is default-ignorable throughout.
      {"beside_the_invisible_operators_kept", "\xe2\x81\x9f\xe2\x81\xb0",
       "\xe2\x81\x9f\xe2\x81\xb0"},
      {"umlaut_kept", "br-\xc3\xbc", "br-\xc3\xbc"},
      // Code points that show nothing, so that eth0 and eth0 with one of them
      // would print alike: zero width space, non-joiner and joiner, the BOM,
      // the soft hyphen, the combining grapheme joiner and the Hangul filler;
      // a tag, in four bytes. Other combining marks stay.
      {"zero_width_space", "eth0\xe2\x80\x8b", "eth0\\xe2\\x80\\x8b"},
      {"zero_width_non_joiner_and_joiner", "\xe2\x80\x8c\xe2\x80\x8d",
       "\\xe2\\x80\\x8c\\xe2\\x80\\x8d"},
      {"byte_order_mark_alone", "\xef\xbb\xbf", "\\xef\\xbb\\xbf"},
      {"soft_hyphen", "a\xc2\xad", "a\\xc2\\xad"},
      {"combining_grapheme_joiner", "a\xcd\x8f", "a\\xcd\\x8f"},
      {"hangul_filler", "\xe3\x85\xa4", "\\xe3\\x85\\xa4"},
      {"language_tag", "x\xf3\xa0\x80\x81", "x\\xf3\\xa0\\x80\\x81"},
      {"combining_marks_kept", "e\xcc\x81-\xe0\xa4\x95\xe0\xa5\x8d",
       "e\xcc\x81-\xe0\xa4\x95\xe0\xa5\x8d"},
      {"beside_the_zero_widths_kept", "\xe2\x80\x8a\xe2\x80\x90", "\xe2\x80\x8a\xe2\x80\x90"},
      // The ends of the ranges of lead bytes.
      {"last_two_byte_lead_kept", "\xdf\xbf", "\xdf\xbf"},
      {"lead_past_f4", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      // U+FFFF spelled in four bytes is overlong; U+10000 is the first that needs them.
      {"overlong_four_bytes_then_first_four_byte_character", "\xf0\x8f\xbf\xbf\xf0\x90\x80\x80",
       "\\xf0\\x8f\\xbf\\xbf\xf0\x90\x80\x80"},
      // U+07FF spelled in three bytes is overlong; U+0800 is the first that needs them.
      {"overlong_three_bytes_then_first_three_byte_character", "\xe0\x9f\xbf\xe0\xa0\x80",
       "\\xe0\\x9f\\xbf\xe0\xa0\x80"},
      // U+D7FF, the last before the surrogates; U+FFFF, the last of three bytes;
      // U+10FFFF, the last of all.
      {"last_before_the_surrogates_kept", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"last_three_byte_character_kept", "\xef\xbf\xbf", "\xef\xbf\xbf"},
      {"last_character_kept", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      // Every bit that a four-byte sequence's second byte carries counts:
      // without its top two, U+10080 and U+12028 would read as U+0080 and U+2028.
      {"four_byte_characters_kept_whole", "\xf0\x90\x82\x80\xf0\x92\x80\xa8",
       "\xf0\x90\x82\x80\xf0\x92\x80\xa8"},
      // Continuation bytes run from 80 to BF, at every place of a sequence.
      {"lowest_continuation_bytes_kept", "\xc3\x80\xe1\x80\x80\xf1\x80\x80\x80",
       "\xc3\x80\xe1\x80\x80\xf1\x80\x80\x80"},
      {"c0_continues_no_sequence", "\xc3\xc0|\xe2\x82\xc0|\xf0\x9f\xc0\x80|\xf0\x9f\x98\xc0",
       "\\xc3\\xc0|\\xe2\\x82\\xc0|\\xf0\\x9f\\xc0\\x80|\\xf0\\x9f\\x98\\xc0"},
      {"c0_as_second_byte_continues_no_sequence", "\xe1\xc0\x80|\xf1\xc0\x80\x80",
       "\\xe1\\xc0\\x80|\\xf1\\xc0\\x80\\x80"},
      // Nor does 7F, the byte just below them, at any place.
      {"del_continues_no_sequence",
       "\xc3\x7f|\xe1\x7f\x80|\xe2\x82\x7f|\xf1\x7f\x80\x80|\xf0\x9f\x7f\x80|\xf0\x9f\x98\x7f",
       "\\xc3\\x7f|\\xe1\\x7f\\x80|\\xe2\\x82\\x7f|\\xf1\\x7f\\x80\\x80|\\xf0\\x9f\\x7f\\x80|"
       "\\xf0\\x9f\\x98\\x7f"},
      // C0 and C1 lead only overlong forms of ASCII.
      {"overlong_lead_c1", "\xc1\xbf", "\\xc1\\xbf"},
      // BF is the highest second byte after the leads F1 to F3.
      {"highest_second_byte_of_four_kept", "\xf1\xbf\xbf\xbf", "\xf1\xbf\xbf\xbf"},
      // A sequence is never completed from the bytes after the text.
      {"sequence_cut_by_the_end_of_the_text", "\xe3\x81\x82", "\\xe3\\x81", 2},
  };
  for (const EscapeCase& c : cases)
    EXPECT_EQ(escapeOutsideText(std::string_view(c.name).substr(0, c.length)), c.shown) << c.label;
}

// --- The table against Unicode's own data ------------------------------------

using UnicodeVersion = std::pair<int, int>;  // major, minor

std::string versionText(UnicodeVersion version) {
  return std::to_string(version.first) + "." + std::to_string(version.second);
}

// "15.0" from "15.0.0", or from a file's first line "# DerivedCoreProperties-15.0.0.txt".
UnicodeVersion versionIn(std::string_view text) {
  const std::size_t digit = text.find_first_of("0123456789");
  if (digit == std::string_view::npos) return {-1, -1};
  const std::string rest(text.substr(digit));
  UnicodeVersion version{-1, -1};
  std::sscanf(rest.c_str(), "%d.%d", &version.first, &version.second);
  return version;
}

// Each line "00AD ; Value # ..." or "115F..1160 ; Value # ...", as
// what(first, last, value), value without its spaces.
template <typename Each>
void forEachRange(std::istream& file, const Each& what) {
  for (std::string line; std::getline(file, line);) {
    line = line.substr(0, line.find('#'));
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    const std::string range = line.substr(0, semicolon);
    std::string value = line.substr(semicolon + 1);
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    const std::size_t dots = range.find("..");
    const unsigned long first = std::stoul(range, nullptr, 16);
    const unsigned long last =
        dots == std::string::npos ? first : std::stoul(range.substr(dots + 2), nullptr, 16);
    what(first, last, value);
  }
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
  return out;
}

std::string codePointText(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof(text), "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Every code point is escaped exactly when it is a control, DEL, the
// backslash, a C1 control, a line or paragraph separator, or holds
// Default_Ignorable_Code_Point in Debian's copy of Unicode's
// DerivedCoreProperties.txt (package unicode-data). Where that file is of a
// version the table is exact for (15.0, Debian 12's; 15.1, Debian 13's;
// 17.0, unstable's), at every code point. Where it is of another (13.0,
// Debian 11's), a code point may have gained the property when a character
// was first assigned to it between that version and the table's nearest, as
// U+180F did in 14.0; those code points are left out, and the test ends
// skipped with how many. Every other code point must agree: a difference
// there means that the table, or Unicode's property of a character already
// assigned, has changed.
TEST(EscapeTest, EscapesExactlyUnicodesDefaultIgnorableCodePoints) {
  const std::string directory = "/usr/share/unicode/";
  std::ifstream properties(directory + "DerivedCoreProperties.txt");
  REQUIRE_FACILITY((testing_support::Facility{
      properties.good(), "no " + directory + "DerivedCoreProperties.txt (package unicode-data)"}));
  std::string firstLine;
  std::getline(properties, firstLine);
  const UnicodeVersion fileVersion = versionIn(firstLine);
  ASSERT_GT(fileVersion.first, 0) << firstLine;
  // The file's own version where the table is exact for it; else the
  // newest of the table's before it, or the oldest.
  UnicodeVersion tableVersion = versionIn(kDefaultIgnorableUnicodeVersions[0]);
  for (std::string_view listed : kDefaultIgnorableUnicodeVersions) {
    if (versionIn(listed) <= fileVersion) tableVersion = versionIn(listed);
  }

  constexpr char32_t kCodePoints = 0x110000;
  std::vector<bool> ignorable(kCodePoints, false);
  forEachRange(properties, [&](unsigned long first, unsigned long last, const std::string& value) {
    if (value != "Default_Ignorable_Code_Point") return;
    for (unsigned long c = first; c <= last; ++c)
      ignorable[c] = true;
  });
  ASSERT_TRUE(ignorable[0x200b] && ignorable[0xe0001]) << "no Default_Ignorable_Code_Point read";

  // Where the versions differ: the code points that may have been assigned
  // between them, by the file's own DerivedAge.txt. One unassigned in the
  // newer is unassigned in both; one unassigned in the older may have been
  // assigned since, unless the older already reserves it as default-ignorable.
  std::vector<bool> compared(kCodePoints, true);
  if (fileVersion != tableVersion) {
    std::ifstream ages(directory + "DerivedAge.txt");
    ASSERT_TRUE(ages.good()) << directory << "DerivedAge.txt";
    const UnicodeVersion older = std::min(fileVersion, tableVersion);
    std::vector<bool> assigned(kCodePoints, false);
    forEachRange(ages, [&](unsigned long first, unsigned long last, const std::string& value) {
      for (unsigned long c = first; c <= last; ++c) {
        assigned[c] = true;
        if (versionIn(value) > older) compared[c] = false;
      }
    });
    if (fileVersion < tableVersion) {
      for (char32_t c = 0; c < kCodePoints; ++c)
        compared[c] = compared[c] && (assigned[c] || ignorable[c]);
    }
  }

  std::vector<std::string> wrong;
  std::size_t leftOut = 0;
  std::size_t leftOutIgnorable = 0;
  for (char32_t c = 0; c < kCodePoints; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;  // surrogates: no UTF-8 form
    const std::string name = utf8(c);
    const bool escaped = escapeOutsideText(name) != name;
    if (!compared[c]) {
      ++leftOut;
      leftOutIgnorable += ignorable[c] ? 1 : 0;
      continue;
    }
    const bool shouldBe = c < 0x20 || c == 0x7f || c == '\\' || (c >= 0x80 && c <= 0x9f) ||
                          c == 0x2028 || c == 0x2029 || ignorable[c];
    if (escaped != shouldBe) wrong.push_back(codePointText(c) + (escaped ? " escaped" : " kept"));
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " code points differ from Unicode "
                             << versionText(fileVersion) << "'s file: "
                             << testing::PrintToString(std::vector<std::string>(
                                    wrong.begin(),
                                    wrong.begin() + std::min<std::size_t>(wrong.size(), 20)));
  if (fileVersion != tableVersion) {
    SKIP_TEST("DerivedCoreProperties.txt is Unicode " + versionText(fileVersion) +
              "'s, the escaped table " + versionText(tableVersion) + "'s: compared but at " +
              std::to_string(leftOut) + " code points that may have been assigned between " +
              "them, " + std::to_string(leftOutIgnorable) + " of them default-ignorable in " +
              versionText(fileVersion));
  }
}

TEST(FillFormatTest, ReplacesTheOnePlaceholder) {
  auto fill = [](std::string_view format, std::string_view value) {
    std::string filled;
    Format::split(format).fillInto(filled, value);
    return filled;
  };
  EXPECT_EQ(fill("\x1b[2m %s\x1b[0m", "aa:bb"), "\x1b[2m aa:bb\x1b[0m");
  EXPECT_EQ(fill(" %d", "-5"), " -5");
  EXPECT_EQ(fill("%d MTU", "1500"), "1500 MTU");
  EXPECT_EQ(fill(" %s", "%d"), " %d");
  EXPECT_EQ(fill("no placeholder", "x"), "no placeholder");
  // The format ends at its '%': the 's' after it is not the format's.
  EXPECT_EQ(fill(std::string_view("a%s", 2), "x"), "a%");
}

}  // namespace
}  // namespace ifreport
