// The once-per-run decision of how much colour standard output can show.
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>

#include "internal.h"

namespace ifreport {

std::string_view colorLevelName(ColorLevel level) {
  switch (level) {
    case ColorLevel::TrueColor24:
      return "TrueColor24";
    case ColorLevel::Indexed256:
      return "Indexed256";
    case ColorLevel::Basic16:
      return "Basic16";
    case ColorLevel::Plain:
      return "Plain";
  }
  // Reached only by a value that is none of the enumerators, such as a stray integer cast to
  // ColorLevel.
  return "?";
}

std::string processEnvironment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::string(value) : std::string();
}

bool stdoutIsTerminal() {
  struct termios attributes;
  return ioctl(1, TCGETS, &attributes) == 0;
}

namespace {

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through
// untouched.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> candidates) {
  return std::ranges::any_of(candidates,
                             [&](std::string_view candidate) { return value == candidate; });
}

// What the terminal itself is taken to show, before forcing is applied.
ColorLevel terminalLevel(const EnvironmentLookup& lookup, const TerminalTest& isTerminal) {
  // Any non-empty value counts, even "false" or "0".
  if (!lookup("CI").empty()) return ColorLevel::Plain;
  if (!isTerminal()) return ColorLevel::Plain;
  if (lookup("GOOGLE_CLOUD_SHELL") == "true") return ColorLevel::TrueColor24;

  // COLORTERM is compared without regard to case, so "TrueColor" matches; TERM keeps its case and
  // must match as written.
  const std::string colorTerm = asciiLower(lookup("COLORTERM"));
  const std::string term = lookup("TERM");
  if (colorTerm == "24bit" || colorTerm == "truecolor") {
    // screen without tmux in front of it passes only the 256-colour palette.
    const bool plainScreen = term.starts_with("screen") && lookup("TERM_PROGRAM") != "tmux";
    // With COLORTERM=truecolor and TERM=screen-256color this gives Indexed256, or TrueColor24 when
    // TERM_PROGRAM is "tmux".
    return plainScreen ? ColorLevel::Indexed256 : ColorLevel::TrueColor24;
  }
  if (colorTerm == "yes" || colorTerm == "true") return ColorLevel::Indexed256;

  if (isOneOf(term, {"alacritty", "contour", "rio", "wezterm", "xterm-ghostty", "xterm-kitty"})) {
    return ColorLevel::TrueColor24;
  }
  // Whole names only: "xterm-256color" does not stop here but goes on to the substring tests.
  if (term == "linux" || term == "xterm") return ColorLevel::Basic16;
  // Must come before the "color" test, which "xterm-256color" would also satisfy and so drop to
  // Basic16.
  if (term.find("256color") != std::string::npos) return ColorLevel::Indexed256;
  if (term.find("color") != std::string::npos) return ColorLevel::Basic16;
  if (term.find("ansi") != std::string::npos) return ColorLevel::Basic16;
  // An unset TERM ends here, as does a name like "vt100".
  return ColorLevel::Plain;
}

}  // namespace

ColorLevel detectColorLevel(const EnvironmentLookup& lookup, const TerminalTest& isTerminal) {
  const std::string force = lookup("CLICOLOR_FORCE");
  const bool forced = !force.empty() && force != "0";
  // NO_COLOR wins over CLICOLOR_FORCE, while CLICOLOR=0 gives way to it.
  const bool disabled = !lookup("NO_COLOR").empty() || (lookup("CLICOLOR") == "0" && !forced);
  if (disabled) return ColorLevel::Plain;

  const ColorLevel level = terminalLevel(lookup, isTerminal);
  // With CLICOLOR_FORCE=1, output to a pipe rises from Plain to Basic16, but a terminal found to
  // be Indexed256 stays so.
  return forced && level == ColorLevel::Plain ? ColorLevel::Basic16 : level;
}

ColorLevel colorLevel() {
  // A function-local static is initialised exactly once, even under concurrent
  // first calls, and never looked at again.
  static const ColorLevel level = detectColorLevel(processEnvironment, stdoutIsTerminal);
  return level;
}

}  // namespace ifreport
