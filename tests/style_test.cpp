/*
 * Checks, byte for byte, what text styles give at four color levels. Two tables of cases, one over
 * the report's own styles and one over edge cases, feed the same two parameterized tests, so a row
 * added to either table is tried both through render and through renderInto. Two plain tests at
 * the end stand apart from the tables: one spells two outputs as numbers, the other covers copying
 * and equality. The tests share no mutable state and can run in any order.
 */
#include "style/style.h"

#include <gtest/gtest.h>

namespace ifreport {
namespace {

constexpr auto kTrue = ColorLevel::TrueColor24;
constexpr auto k256 = ColorLevel::Indexed256;
constexpr auto k16 = ColorLevel::Basic16;
constexpr auto kPlain = ColorLevel::Plain;

// An attribute without a color, so the opening sequence is the same at 256 and at 16 colors and
// the padding is easy to see in the expected bytes.
TextStyle faintOnly() {
  return TextStyle().withFaint();
}

// The label doubles as the test's name, so within a table it must be unique and hold only letters,
// digits and underscores, or GoogleTest rejects the table.
struct RenderCase {
  const char* label;
  TextStyle style;
  std::string text;
  ColorLevel level;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RenderCase. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.label;
}

class RenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, GivesTheseBytes) {
  const RenderCase& c = GetParam();
  // Both sides are compared in printed form, where ESC reads as \x1B: a mismatch stays legible and
  // does not color the terminal showing it.
  EXPECT_EQ(testing::PrintToString(c.style.render(c.text, c.level)),
            testing::PrintToString(c.expected));
}

// The same bytes from a style fixed at the level, appended after what the
// string held: every case, tabs, CR LF and line feeds among them.
TEST_P(RenderTest, GivesTheSameBytesFromAStyleAtTheLevel) {
  const RenderCase& c = GetParam();
  // The four characters also catch a line width measured from the start of the string instead of
  // from the appended text.
  std::string out = "kept";
  StyleAtLevel(c.style, c.level).renderInto(out, c.text);
  EXPECT_EQ(testing::PrintToString(out), testing::PrintToString("kept" + c.expected));
}

// Indexed colors give the same bytes at 24 bits as at 256 colors. At 16 they become bright basic
// ones: 63 gives 94, 42 gives 92, and both 203 and 196 give 91.
INSTANTIATE_TEST_SUITE_P(
    ReportStyles, RenderTest,
    testing::Values(
        RenderCase{"header_256", ReportStyles().headerStyle, "lo", k256,
                   "\x1b[1;38;5;63mlo\x1b[0m"},
        RenderCase{"header_true", ReportStyles().headerStyle, "lo", kTrue,
                   "\x1b[1;38;5;63mlo\x1b[0m"},
        RenderCase{"header_16", ReportStyles().headerStyle, "lo", k16, "\x1b[1;94mlo\x1b[0m"},
        RenderCase{"header_plain", ReportStyles().headerStyle, "lo", kPlain, "lo"},
        RenderCase{"ip_256", ReportStyles().ipStyle, "10.0.0.1/8", k256,
                   "\x1b[38;5;203m10.0.0.1/8\x1b[0m"},
        RenderCase{"ip_true", ReportStyles().ipStyle, "10.0.0.1/8", kTrue,
                   "\x1b[38;5;203m10.0.0.1/8\x1b[0m"},
        RenderCase{"ip_16", ReportStyles().ipStyle, "10.0.0.1/8", k16, "\x1b[91m10.0.0.1/8\x1b[0m"},
        RenderCase{"ip_plain", ReportStyles().ipStyle, "10.0.0.1/8", kPlain, "10.0.0.1/8"},
        RenderCase{"up_256", ReportStyles().upStyle, "UP", k256, "\x1b[38;5;42mUP\x1b[0m"},
        RenderCase{"up_true", ReportStyles().upStyle, "UP", kTrue, "\x1b[38;5;42mUP\x1b[0m"},
        RenderCase{"up_16", ReportStyles().upStyle, "UP", k16, "\x1b[92mUP\x1b[0m"},
        RenderCase{"up_plain", ReportStyles().upStyle, "UP", kPlain, "UP"},
        RenderCase{"down_256", ReportStyles().downStyle, "DOWN", k256, "\x1b[38;5;196mDOWN\x1b[0m"},
        RenderCase{"down_true", ReportStyles().downStyle, "DOWN", kTrue,
                   "\x1b[38;5;196mDOWN\x1b[0m"},
        RenderCase{"down_16_same_red_as_ip", ReportStyles().downStyle, "DOWN", k16,
                   "\x1b[91mDOWN\x1b[0m"},
        RenderCase{"down_plain", ReportStyles().downStyle, "DOWN", kPlain, "DOWN"},
        RenderCase{"addr_256", ReportStyles().addrStyle, " %s", k256, "\x1b[2m %s\x1b[0m"},
        RenderCase{"addr_true", ReportStyles().addrStyle, " %d", kTrue, "\x1b[2m %d\x1b[0m"},
        RenderCase{"addr_16", ReportStyles().addrStyle, " %s", k16, "\x1b[2m %s\x1b[0m"},
        RenderCase{"addr_plain", ReportStyles().addrStyle, " %d", kPlain, " %d"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.label; });

// When a styled text splits into lines, each is wrapped alone, then filled with unstyled spaces to
// the widest: "ab\n" has widths 2 and 0, so its empty second line ends in two spaces. Five bytes
// of accented text that are three code points get one space beside "abcd". A style without
// attributes neither pads nor changes CR LF. Colors 7 and 8 become 37 and 90, the latter even at
// 256 colors.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RenderTest,
    testing::Values(
        RenderCase{"empty_text_still_wrapped", ReportStyles().headerStyle, "", k256,
                   "\x1b[1;38;5;63m\x1b[0m"},
        RenderCase{"empty_text_plain", ReportStyles().headerStyle, "", kPlain, ""},
        RenderCase{"tab_is_four_spaces", ReportStyles().upStyle, "a\tb", k256,
                   "\x1b[38;5;42ma    b\x1b[0m"},
        RenderCase{"tab_at_plain", ReportStyles().upStyle, "\ta", kPlain, "    a"},
        RenderCase{"crlf_split_and_padded", ReportStyles().upStyle, "a\r\nbb", k256,
                   "\x1b[38;5;42ma\x1b[0m \n\x1b[38;5;42mbb\x1b[0m"},
        RenderCase{"crlf_padded_at_plain", ReportStyles().upStyle, "a\r\nbb", kPlain, "a \nbb"},
        RenderCase{"lone_cr_kept", ReportStyles().upStyle, "a\rb", k256,
                   "\x1b[38;5;42ma\rb\x1b[0m"},
        RenderCase{"trailing_lf_gives_empty_line", faintOnly(), "ab\n", k256,
                   "\x1b[2mab\x1b[0m\n\x1b[2m\x1b[0m  "},
        RenderCase{"padding_counts_code_points", faintOnly(), "\xc3\xa9t\xc3\xa9\nabcd", k16,
                   "\x1b[2m\xc3\xa9t\xc3\xa9\x1b[0m \n\x1b[2mabcd\x1b[0m"},
        RenderCase{"lone_cr_between_lines_kept", faintOnly(), "a\rb\nc", kPlain, "a\rb\nc  "},
        // The check for a CR LF pair stops at the end of the text.
        RenderCase{"cr_ending_a_split_text_kept", faintOnly(), "ab\nc\r", kPlain, "ab\nc\r"},
        // A CSI sequence in the text, to its final byte (here the lowest, '@'),
        // takes no cell; an ESC that opens none is a code point like any other.
        RenderCase{"padding_skips_csi_in_the_text", faintOnly(), "\x1b[1@ab\nabc", kPlain,
                   "\x1b[1@ab \nabc"},
        RenderCase{"padding_skips_csi_to_the_highest_final_byte", faintOnly(), "\x1b[2~ab\nabc",
                   kPlain, "\x1b[2~ab \nabc"},
        RenderCase{"padding_counts_an_esc_without_bracket", faintOnly(), "x\x1b(y\nabcde", kPlain,
                   "x\x1b(y \nabcde"},
        RenderCase{"no_attributes_only_expands_tabs", TextStyle(), "a\tb\r\nc", k256,
                   "a    b\r\nc"},
        RenderCase{"no_attributes_at_plain", TextStyle(), "x\ty", kPlain, "x    y"},
        RenderCase{"basic_text_color", TextStyle().withForeground("7"), "x", k16,
                   "\x1b[37mx\x1b[0m"},
        RenderCase{"bright_basic_text_color", TextStyle().withForeground("8"), "x", k256,
                   "\x1b[90mx\x1b[0m"},
        RenderCase{"not_a_color_is_left_out", TextStyle().withBold().withForeground("x1"), "x",
                   k256, "\x1b[1mx\x1b[0m"},
        RenderCase{"color_alone_that_is_no_color", TextStyle().withForeground("abc"), "x", k256,
                   "x"},
        RenderCase{"all_three_in_fixed_order",
                   TextStyle().withForeground("42").withFaint().withBold(), "x", k256,
                   "\x1b[1;2;38;5;42mx\x1b[0m"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.label; });

// Repeats two table rows as numbers, so the result does not rest on how escapes in string literals
// are read.
TEST(RenderTest, ExactBytesOfTheTwoReferenceOutputs) {
  const std::string header = ReportStyles().headerStyle.render("lo", k256);
  const unsigned char headerBytes[] = {0x1b, 0x5b, 0x31, 0x3b, 0x33, 0x38, 0x3b, 0x35, 0x3b,
                                       0x36, 0x33, 0x6d, 0x6c, 0x6f, 0x1b, 0x5b, 0x30, 0x6d};
  // The array has no terminating zero, so the string is built from both ends, and its length of 18
  // bytes is compared too.
  EXPECT_EQ(header, std::string(std::begin(headerBytes), std::end(headerBytes)));
  const std::string addr = ReportStyles().addrStyle.render(" %s", k256);
  const unsigned char addrBytes[] = {0x1b, 0x5b, 0x32, 0x6d, 0x20, 0x25,
                                     0x73, 0x1b, 0x5b, 0x30, 0x6d};
  EXPECT_EQ(addr, std::string(std::begin(addrBytes), std::end(addrBytes)));
}

TEST(TextStyleTest, CopiesAreEqualAndAttributeOrderDoesNotMatter) {
  const TextStyle style = ReportStyles().headerStyle;
  const TextStyle copy = style;
  EXPECT_EQ(copy, style);
  // Setting the color before bold still gives 1;38;5;63, because rendering fixes the order. The
  // "63" must match the header style's color.
  EXPECT_EQ(TextStyle().withForeground("63").withBold().render("x", k256), copy.render("x", k256));
  // Guards against an equality that holds for any two styles, which the check on the copy alone
  // would accept.
  EXPECT_FALSE(TextStyle() == style);
}

}  // namespace
}  // namespace ifreport
