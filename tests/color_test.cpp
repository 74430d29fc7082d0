/*
 * Tests how the colour level is chosen and how colours are turned into what that level can show.
 * The decision tests hand detectColorLevel a map in place of the environment and a lambda in place
 * of the terminal check, so the machine they run on does not matter. Real state, descriptor 1 and
 * the process environment, is touched only by the terminal test, which puts it back, and by the
 * death test, whose changes stay in a child process. The later tests follow a colour from its text
 * to a palette entry, to the nearest basic colour, and down to the HSLuv values and distances
 * between colours.
 */
#include "color/internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "facility.h"

namespace ifreport {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned lookup holds a reference to the map, so the map must outlive it; a temporary passed
// here would dangle as soon as the statement ends. An absent variable reads as an empty string, so
// code under test cannot tell unset from set to nothing.
EnvironmentLookup lookupIn(const Environment& environment) {
  return [&environment](std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found == environment.end() ? std::string() : found->second;
  };
}

// One row of the decision table: the variables set, the answer the terminal check would give, and
// the level that must come out. The label becomes part of the GoogleTest test name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct DecisionCase {
  const char* label;
  Environment environment;
  bool terminal;
  ColorLevel expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecisionCase. Without it, a failure would show the parameter as a dump of its raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) {
  *os << c.label;
}

// Keeps no state; it only ties TEST_P to its parameter type. The parameterized tests run under
// Rules/DecisionTest, apart from the plain TEST that also uses the name DecisionTest.
class DecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, FollowsTheRules) {
  const DecisionCase& c = GetParam();
  // Counts calls of the terminal check. The lambda captures it by reference, so the count can be
  // read after the decision is made.
  int terminalTests = 0;
  const ColorLevel level = detectColorLevel(lookupIn(c.environment), [&] {
    ++terminalTests;
    return c.terminal;
  });
  // Compares names rather than enum values so that a failure prints readable levels. This relies
  // on the four names being distinct, which ColorLevelNameTest pins down.
  EXPECT_EQ(colorLevelName(level), colorLevelName(c.expected));
  // At most one call, not exactly one: some settings, such as NO_COLOR, settle the level without
  // asking about the terminal at all.
  EXPECT_LE(terminalTests, 1);
}

constexpr auto kTrue = ColorLevel::TrueColor24;
constexpr auto k256 = ColorLevel::Indexed256;
constexpr auto k16 = ColorLevel::Basic16;
constexpr auto kPlain = ColorLevel::Plain;

// Many rows add one variable to another row, so that the pair shows which rule wins.
// TERM=xterm-kitty alone gives TrueColor24, but with COLORTERM=true only Indexed256.
// CLICOLOR_FORCE=1 into a pipe gives Basic16 even with COLORTERM=truecolor, and with CI set it
// stays at Basic16 on a terminal whose TERM alone would give Indexed256. When changing a rule,
// look for the rows on both sides of it.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecisionTest,
    testing::Values(
        DecisionCase{"xterm_256color", {{"TERM", "xterm-256color"}}, true, k256},
        DecisionCase{"xterm", {{"TERM", "xterm"}}, true, k16},
        DecisionCase{"linux", {{"TERM", "linux"}}, true, k16},
        DecisionCase{"xterm_color", {{"TERM", "xterm-color"}}, true, k16},
        // "256color" counts as a whole, and "color" wherever it stands.
        DecisionCase{"256_without_color", {{"TERM", "xterm-256"}}, true, kPlain},
        DecisionCase{"256color_before_the_end", {{"TERM", "screen-256color-bce"}}, true, k256},
        DecisionCase{"color_before_the_end", {{"TERM", "color_xterm"}}, true, k16},
        DecisionCase{"ansi", {{"TERM", "ansi"}}, true, k16},
        DecisionCase{"ansi_inside_term", {{"TERM", "pcansi-m"}}, true, k16},
        DecisionCase{"screen_alone", {{"TERM", "screen"}}, true, kPlain},
        DecisionCase{"dumb", {{"TERM", "dumb"}}, true, kPlain},
        DecisionCase{"vt100", {{"TERM", "vt100"}}, true, kPlain},
        DecisionCase{"empty_term", {}, true, kPlain},
        DecisionCase{"term_is_case_sensitive", {{"TERM", "XTERM"}}, true, kPlain},
        DecisionCase{"truecolor_terminals", {{"TERM", "xterm-kitty"}}, true, kTrue},
        DecisionCase{"wezterm", {{"TERM", "wezterm"}}, true, kTrue},
        DecisionCase{"contour", {{"TERM", "contour"}}, true, kTrue},
        DecisionCase{"rio", {{"TERM", "rio"}}, true, kTrue},
        DecisionCase{"ghostty", {{"TERM", "xterm-ghostty"}}, true, kTrue},
        DecisionCase{"colorterm_lowercased_before_term",
                     {{"COLORTERM", "TRUECOLOR"}, {"TERM", "xterm"}},
                     true,
                     kTrue},
        DecisionCase{"colorterm_24bit", {{"COLORTERM", "24bit"}}, true, kTrue},
        DecisionCase{"colorterm_true_caps_kitty",
                     {{"COLORTERM", "true"}, {"TERM", "xterm-kitty"}},
                     true,
                     k256},
        DecisionCase{"colorterm_yes", {{"COLORTERM", "YES"}}, true, k256},
        DecisionCase{"screen_with_truecolor",
                     {{"COLORTERM", "truecolor"}, {"TERM", "screen-256color"}},
                     true,
                     k256},
        DecisionCase{
            "screen_under_tmux",
            {{"COLORTERM", "truecolor"}, {"TERM", "screen-256color"}, {"TERM_PROGRAM", "tmux"}},
            true,
            kTrue},
        DecisionCase{"term_shorter_than_screen",
                     {{"COLORTERM", "truecolor"}, {"TERM", "scree"}},
                     true,
                     kTrue},
        DecisionCase{"screen_later_in_term",
                     {{"COLORTERM", "truecolor"}, {"TERM", "xterm-screen"}},
                     true,
                     kTrue},
        DecisionCase{"other_colorterm_counts_as_absent",
                     {{"COLORTERM", "256"}, {"TERM", "alacritty"}},
                     true,
                     kTrue},
        DecisionCase{"cloud_shell", {{"GOOGLE_CLOUD_SHELL", "true"}}, true, kTrue},
        DecisionCase{"cloud_shell_caps_ignored", {{"GOOGLE_CLOUD_SHELL", "TRUE"}}, true, kPlain},
        DecisionCase{"cloud_shell_into_a_pipe", {{"GOOGLE_CLOUD_SHELL", "true"}}, false, kPlain},
        DecisionCase{"cloud_shell_before_colorterm_and_term",
                     {{"GOOGLE_CLOUD_SHELL", "true"}, {"COLORTERM", "yes"}, {"TERM", "screen"}},
                     true,
                     kTrue},
        DecisionCase{
            "no_color_zero", {{"NO_COLOR", "0"}, {"TERM", "xterm-256color"}}, true, kPlain},
        DecisionCase{"no_color_beats_force",
                     {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                     true,
                     kPlain},
        DecisionCase{"empty_no_color_ignored", {{"NO_COLOR", ""}, {"TERM", "xterm"}}, true, k16},
        DecisionCase{
            "clicolor_zero", {{"CLICOLOR", "0"}, {"TERM", "xterm-256color"}}, true, kPlain},
        DecisionCase{"clicolor_zero_loses_to_force",
                     {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                     true,
                     k256},
        DecisionCase{"clicolor_00", {{"CLICOLOR", "00"}, {"TERM", "xterm"}}, true, k16},
        DecisionCase{"clicolor_false", {{"CLICOLOR", "false"}, {"TERM", "xterm"}}, true, k16},
        DecisionCase{"clicolor_one", {{"CLICOLOR", "1"}, {"TERM", "xterm"}}, true, k16},
        DecisionCase{"pipe_ignores_term",
                     {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
                     false,
                     kPlain},
        DecisionCase{"force_into_pipe_is_basic",
                     {{"CLICOLOR_FORCE", "1"}, {"COLORTERM", "truecolor"}},
                     false,
                     k16},
        DecisionCase{"force_zero_is_no_force", {{"CLICOLOR_FORCE", "0"}}, false, kPlain},
        DecisionCase{"force_00_forces", {{"CLICOLOR_FORCE", "00"}}, false, k16},
        DecisionCase{"force_leaves_richer_levels",
                     {{"CLICOLOR_FORCE", "yes"}, {"TERM", "xterm-kitty"}},
                     true,
                     kTrue},
        DecisionCase{
            "ci_skips_the_terminal", {{"CI", "true"}, {"TERM", "xterm-256color"}}, true, kPlain},
        DecisionCase{"long_term_is_searched_whole",
                     {{"TERM", std::string(200000, 'x') + "256color"}},
                     true,
                     k256},
        DecisionCase{"binary_colorterm_counts_as_absent",
                     {{"COLORTERM", "\xff\x01truecolor"}, {"TERM", "xterm"}},
                     true,
                     k16},
        DecisionCase{"binary_force_forces", {{"CLICOLOR_FORCE", "\x80\x7f"}}, false, k16},
        DecisionCase{"binary_no_color_disables",
                     {{"NO_COLOR", std::string(100000, '\x01')}, {"TERM", "xterm-kitty"}},
                     true,
                     kPlain},
        DecisionCase{"ci_with_force",
                     {{"CI", "1"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                     true,
                     k16}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.label; });

// Checks what is consulted rather than what is decided, so both returned levels are dropped. One
// counter serves both halves: it must still be 0 after the second call, which shows that neither
// NO_COLOR nor CI without a force leads to the terminal check.
TEST(DecisionTest, LooksAtNothingWhenDisabledAndSkipsTheTerminalUnderCi) {
  int terminalTests = 0;
  auto countingTerminal = [&] {
    ++terminalTests;
    return true;
  };
  std::vector<std::string> looked;
  const Environment disabled = {{"NO_COLOR", "1"}, {"TERM", "xterm"}};
  detectColorLevel(
      [&](std::string_view name) {
        // Copies the name into a string of its own, because the view need not stay valid once the
        // lookup has returned.
        looked.emplace_back(name);
        return lookupIn(disabled)(name);
      },
      countingTerminal);
  EXPECT_EQ(terminalTests, 0);
  // Allows the three switches in any order and number, but nothing that describes the terminal:
  // with NO_COLOR set, a lookup of TERM or COLORTERM would fail here.
  for (const std::string& name : looked) {
    EXPECT_TRUE(name == "NO_COLOR" || name == "CLICOLOR" || name == "CLICOLOR_FORCE") << name;
  }

  // TERM is one that would give Indexed256 on a terminal, and countingTerminal would answer true,
  // so only the CI rule can keep the count at 0.
  const Environment ci = {{"CI", "true"}, {"TERM", "xterm-256color"}};
  detectColorLevel(lookupIn(ci), countingTerminal);
  EXPECT_EQ(terminalTests, 0);
}

// The names benchmarks and failure messages show, spelled as the levels are.
TEST(ColorLevelNameTest, SpelledAsTheLevels) {
  const std::pair<ColorLevel, std::string_view> cases[] = {
      {kTrue, "TrueColor24"},
      {k256, "Indexed256"},
      {k16, "Basic16"},
      {kPlain, "Plain"},
  };
  for (const auto& [level, name] : cases)
    EXPECT_EQ(colorLevelName(level), name);
}

// Points descriptor 1 at another file for the length of one check.
bool stdoutIsTerminalWith(int fd) {
  // Keeps the original standard output open under another number; dup2 closes whatever descriptor
  // 1 was, so without this copy it could not be restored. The caller still owns fd and closes it.
  const int saved = dup(1);
  dup2(fd, 1);
  const bool result = stdoutIsTerminal();
  // Must come before anything is printed: GoogleTest writes its results to descriptor 1, and they
  // would otherwise go to the file under test.
  dup2(saved, 1);
  close(saved);
  return result;
}

// Each kind of file is checked while its descriptors are still open, and closed afterwards. For
// the pipe it is the write end that stands in for standard output, as it would in a shell
// pipeline.
TEST(TerminalTest, PseudoTerminalIsATerminalPipeAndFileAreNot) {
  REQUIRE_PSEUDO_TERMINALS();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(stdoutIsTerminalWith(slave));
  close(master);
  close(slave);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(stdoutIsTerminalWith(pipeEnds[1]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  // A writable array, not a pointer to a literal, because mkstemp replaces the X characters in
  // place; unlink below then needs the name it filled in.
  char path[] = "/tmp/ifreport-terminal-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(stdoutIsTerminalWith(file));
  close(file);
  unlink(path);
}

// Lists the variables that the decision table sets. If the decision comes to depend on another
// one, it has to be added here, or the developer's own environment will leak into the death test.
void clearColorEnvironment() {
  for (const char* name : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI", "GOOGLE_CLOUD_SHELL",
                           "TERM", "COLORTERM", "TERM_PROGRAM"}) {
    unsetenv(name);
  }
}

// Runs in a process of its own, so no earlier call can have decided the level.
TEST(ColorLevelDeathTest, DecidedOnceAndNeverAgain) {
  // GTEST_FLAG_SET came with GoogleTest 1.11; the flag itself is named so in
  // every version built without Abseil, as Debian builds it.
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // The statement runs in a child, so its changes to the environment and to descriptor 1 do not
  // reach the other tests. After the first call the environment is turned round: NO_COLOR=1
  // without a force would give Plain if it were read again, so a second Basic16 can only be the
  // remembered level. _Exit reports the verdict as the exit status without running exit handlers
  // or static destructors.
  EXPECT_EXIT(
      {
        clearColorEnvironment();
        setenv("CLICOLOR_FORCE", "1", 1);
        const int nullFd = open("/dev/null", O_WRONLY);
        dup2(nullFd, 1);  // not a terminal: forcing gives Basic16
        const ColorLevel first = colorLevel();
        setenv("NO_COLOR", "1", 1);
        unsetenv("CLICOLOR_FORCE");
        const ColorLevel second = colorLevel();
        std::_Exit(first == ColorLevel::Basic16 && second == first ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The expected value has two kinds of nothing: std::nullopt means the text is no colour at all,
// while ColorValue::none() means a valid colour at a level that shows none.
struct ConversionCase {
  const char* text;
  ColorLevel level;
  std::optional<ColorValue> expected;
};

// A palette entry is kept at Indexed256 and TrueColor24 and is reduced only at Basic16: "63" stays
// palette(63) at the first two and becomes basic(12) at the last. Numbers below 16 are basic
// colours already, so "7" gives basic(7) at all three. A leading sign is accepted as long as the
// value is in range, hence "+42" and "-0".
TEST(ConvertColorTest, ReportColorsAtEveryLevel) {
  const auto none = ColorValue::none();
  const ConversionCase cases[] = {
      {"63", kPlain, none},
      {"63", k16, ColorValue::basic(12)},
      {"63", k256, ColorValue::palette(63)},
      {"63", kTrue, ColorValue::palette(63)},
      {"203", kPlain, none},
      {"203", k16, ColorValue::basic(9)},
      {"203", k256, ColorValue::palette(203)},
      {"203", kTrue, ColorValue::palette(203)},
      {"42", kPlain, none},
      {"42", k16, ColorValue::basic(10)},
      {"42", k256, ColorValue::palette(42)},
      {"42", kTrue, ColorValue::palette(42)},
      {"196", kPlain, none},
      {"196", k16, ColorValue::basic(9)},
      {"196", k256, ColorValue::palette(196)},
      {"196", kTrue, ColorValue::palette(196)},
      {"7", kPlain, none},
      {"7", k16, ColorValue::basic(7)},
      {"7", k256, ColorValue::basic(7)},
      {"7", kTrue, ColorValue::basic(7)},
      // The first entry past the basic sixteen.
      {"15", k256, ColorValue::basic(15)},
      {"16", k256, ColorValue::palette(16)},
      // The last entry; 256, past it, is no colour.
      {"255", k256, ColorValue::palette(255)},
      {"+42", k256, ColorValue::palette(42)},
      {"-0", k256, ColorValue::basic(0)},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(convertColor(c.text, c.level), c.expected)
        << c.text << " at " << colorLevelName(c.level);
  }
}

TEST(ConvertColorTest, TextsThatAreNoColorGiveNoResultAtAnyLevel) {
  // Besides malformed texts, these cover the range: 256 is one past the last entry,
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and the last has too
  // many digits even for an unsigned one. Overflow must be refused, not wrapped or clamped to a
  // valid entry.
  for (const char* text : {"", "abc", " 63", "63 ", "+", "-", "4 2", "0x10", "--1", "-5", "256",
                           "9223372036854775808", "99999999999999999999999"}) {
    // Plain is included because a bad text must be refused there too, rather than pass as a colour
    // that is merely not shown.
    for (ColorLevel level : {kTrue, k256, k16, kPlain}) {
      EXPECT_EQ(convertColor(text, level), std::nullopt)
          << '"' << text << "\" at " << colorLevelName(level);
    }
  }
}

// Entries 16 to 231 are 16 + 36r + 6g + b with each step from 0 to 5, standing for 00, 5f, 87, af,
// d7 and ff. For 42, 42 - 16 = 26 = 0*36 + 4*6 + 2, which gives 00, d7, 87. From 232 on, the greys
// rise by 10 from 8: 255 is 8 + 23*10 = 238, or ee.
TEST(PaletteTest, EntriesFollowTheCubeAndTheGreyRamp) {
  EXPECT_EQ(paletteTable[0], "#000000");
  EXPECT_EQ(paletteTable[7], "#c0c0c0");
  EXPECT_EQ(paletteTable[16], "#000000");
  EXPECT_EQ(paletteTable[42], "#00d787");
  EXPECT_EQ(paletteTable[63], "#5f5fff");
  EXPECT_EQ(paletteTable[161], "#d7005f");
  EXPECT_EQ(paletteTable[196], "#ff0000");
  EXPECT_EQ(paletteTable[203], "#ff5f5f");
  EXPECT_EQ(paletteTable[231], "#ffffff");
  EXPECT_EQ(paletteTable[232], "#080808");
  EXPECT_EQ(paletteTable[255], "#eeeeee");
  // The components are the entry's own hex pairs, every digit read alike.
  // Compared to within a few units in the last place: where doubles are
  // computed with excess precision (i386's x87), one side may be rounded to
  // a double and the other not yet; a misread digit is off by 1/255 or more.
  for (int n = 0; n < 256; ++n) {
    // Drops the leading '#', at which strtoul would stop and return 0, and makes a terminated
    // string for it to read.
    const std::string hex(paletteTable[n].substr(1));
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
    const Rgb rgb = paletteRgb(n);
    EXPECT_DOUBLE_EQ(rgb.r, ((value >> 16) & 0xff) * (1.0 / 255.0)) << paletteTable[n];
    EXPECT_DOUBLE_EQ(rgb.g, ((value >> 8) & 0xff) * (1.0 / 255.0)) << paletteTable[n];
    EXPECT_DOUBLE_EQ(rgb.b, (value & 0xff) * (1.0 / 255.0)) << paletteTable[n];
  }
}

TEST(NearestBasicColorTest, KnownEntries) {
  const std::pair<int, int> cases[] = {
      // Entries equal to a basic colour, at distance 0.
      {16, 0},
      {21, 12},
      {46, 10},
      {196, 9},
      {231, 15},
      {244, 8},
      // Just below 360 degrees: magenta, not the red just above 12 degrees.
      {161, 13},
      // The grey ramp goes by lightness.
      {232, 0},
      {240, 8},
      {250, 7},
      {255, 15},
      // The report's colours.
      {63, 12},
      {203, 9},
      {42, 10}};
  for (const auto& [entry, basic] : cases) {
    EXPECT_EQ(nearestBasicColor(entry), basic) << "palette entry " << entry;
  }
  // Compared with exactly 0.0, without a tolerance: both colours have the same components, so the
  // same conversion must give the same values. Entry 244, for instance, is 8 + 12*10 = 128 on the
  // grey ramp, the grey #808080 of basic colour 8.
  for (int entry : {16, 21, 46, 196, 231, 244}) {
    EXPECT_EQ(hsluvDistance(paletteRgb(entry), paletteRgb(nearestBasicColor(entry))), 0.0)
        << "palette entry " << entry;
  }
}

// convertColor reads the nearest basic colours from a table: every entry is
// what the computation gives, and what Basic16 makes of the palette colour.
TEST(NearestBasicColorTest, TableHoldsWhatTheComputationGives) {
  // Starts at 16 because the entries below are the basic colours themselves and need no nearest
  // one. Whenever the computation or the palette changes, the table has to be made anew for this
  // to hold.
  for (int n = 16; n < 256; ++n) {
    const int computed = nearestBasicColor(n);
    EXPECT_EQ(tabledNearestBasicColor(n), computed) << "palette entry " << n;
    EXPECT_EQ(convertColor(std::to_string(n), ColorLevel::Basic16), ColorValue::basic(computed))
        << "palette entry " << n;
  }
}

// On a circle these hues would be only about 13 degrees apart, but as plain numbers they differ by
// about 347. The distance must use the plain difference, and entry 161 going to 13 rather than 9
// in KnownEntries depends on it. The two hue checks come first to show that the colours really lie
// on either side of the wrap.
TEST(NearestBasicColorTest, HuesDoNotWrapAround) {
  // Red at about 12 degrees and entry 161 at about 359 are far apart on hue.
  const Hsluv red = toHsluv(paletteRgb(9));
  const Hsluv crimson = toHsluv(paletteRgb(161));
  EXPECT_GT(crimson.h, 350.0);
  EXPECT_LT(red.h, 15.0);
  EXPECT_GT(hsluvDistance(paletteRgb(161), paletteRgb(9)), 3.0);
}

struct ReferenceColor {
  const char* hex;
  double h, s, l;  // s and l as published, on 0..100
};

// The references give saturation and lightness on 0..100 while toHsluv returns them on 0..1, hence
// the division by 100; hue is in degrees on both sides. The grey and the white row also require
// hue and saturation to be 0, where rounding noise could otherwise yield an arbitrary hue.
TEST(HsluvTest, MatchesTheReferenceSnapshot) {
  const ReferenceColor references[] = {
      {"#ff0000", 12.1770506301, 100, 53.2371155954},
      {"#0000ff", 265.8743202182, 100, 32.3008729040},
      {"#33cc99", 153.4833721502, 92.3730273510, 73.6669954969},
      {"#ee1166", 0.5231519365, 97.1198273858, 51.3137360134},
      {"#777777", 0, 0, 50.0344387925},
      {"#ffffff", 0, 0, 100},
  };
  for (const ReferenceColor& ref : references) {
    const unsigned long value = std::strtoul(ref.hex + 1, nullptr, 16);
    const Rgb rgb = {((value >> 16) & 0xff) * (1.0 / 255.0), ((value >> 8) & 0xff) * (1.0 / 255.0),
                     (value & 0xff) * (1.0 / 255.0)};
    const Hsluv got = toHsluv(rgb);
    EXPECT_NEAR(got.h, ref.h, 1e-9) << ref.hex;
    EXPECT_NEAR(got.s, ref.s / 100.0, 1e-9) << ref.hex;
    EXPECT_NEAR(got.l, ref.l / 100.0, 1e-9) << ref.hex;
  }
}

// The hue is 0 where |v* - u*| or |u*|, on the 0..1 scale, is at most 1e-4:
// colours on both sides of each half of that rule, and of ten times its
// tolerance, all far from the palette's entries. Also the two other edges of
// the conversion that no palette entry reaches: the end of sRGB's linear
// segment at 0.04045, and lightness that stops just short of white.
struct DistanceCase {
  const char* label;
  Rgb a;
  Rgb b;
  double distance;
};

// Splits 0xRRGGBB into components on 0..1: 0x2a211a gives 42/255, 33/255 and 26/255.
Rgb rgbOf(unsigned long value) {
  return {((value >> 16) & 0xff) * (1.0 / 255.0), ((value >> 8) & 0xff) * (1.0 / 255.0),
          (value & 0xff) * (1.0 / 255.0)};
}

// White has hue 0 and saturation 0, so a colour whose hue is set to 0 differs from it in
// saturation and lightness alone, while a hue that is kept adds its own share: compare 0.949 for
// u_just_inside with 2.905 for u_just_outside. A changed tolerance therefore shows up as a clear
// jump, far above the 1e-9 allowed.
TEST(HsluvTest, DistancesAtTheEdgesOfTheRules) {
  const Rgb white = {1.0, 1.0, 1.0};
  const Rgb black = {0.0, 0.0, 0.0};
  // On the linear segment the component is divided by 12.92: 0.04045 / 12.92 is about 0.00313,
  // which at such low luminance gives a lightness of about 903.3 * 0.00313 = 2.828 out of 100. A
  // grey differs from black in lightness only, hence the expected 0.02828.
  const double linearEnd = 0.04045;
  const DistanceCase cases[] = {
      // |v* - u*| within the tolerance, |u*| well beyond it: hue 0.
      {"v_minus_u_inside_u_outside", rgbOf(0x00090e), white, 1.0442446310},
      {"v_minus_u_just_inside", rgbOf(0x2a211a), white, 0.8815876961},
      {"v_minus_u_just_outside", rgbOf(0x170e06), white, 1.2174728080},
      {"v_minus_u_under_ten_tolerances", rgbOf(0x2e2218), white, 1.0671828464},
      // |u*| within the tolerance, |v* - u*| beyond it: hue 0.
      {"u_inside_v_minus_u_outside", rgbOf(0x000001), white, 1.4140736094},
      {"u_just_inside", rgbOf(0x212303), white, 0.9491291943},
      {"u_just_outside", rgbOf(0x140f2e), white, 2.9053651772},
      {"u_under_ten_tolerances", rgbOf(0x1c1b25), white, 2.8432116240},
      // A component of exactly 0.04045 is still on the linear segment.
      {"linear_segment_end", {linearEnd, linearEnd, linearEnd}, black, 0.0282804452},
      // Only a lightness above 99.9999999 counts as white, without saturation.
      {"just_short_of_white_keeps_its_saturation", {1.0, 1.0, 0.9999}, white, 1.0000000000},
      {"near_white_keeps_its_hue_and_saturation", {1.0, 1.0, 0.999}, white, 1.3181198319},
  };
  for (const DistanceCase& c : cases) {
    EXPECT_NEAR(hsluvDistance(c.a, c.b), c.distance, 1e-9) << c.label;
    // The same pair the other way round, since the distance must not depend on the order of its
    // arguments.
    EXPECT_NEAR(hsluvDistance(c.b, c.a), c.distance, 1e-9) << c.label;
  }
}

}  // namespace
}  // namespace ifreport
