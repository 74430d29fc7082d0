// Text styles for the report: SGR sequences around text, at the run's colour
// level, and the five styles the report uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "color/color.h"

namespace ifreport {

// An immutable set of attributes: bold, faint and an optional foreground
// colour held as a palette number in decimal ("63"). Built by chaining the
// with* functions, each of which returns a new style; the order in which they
// are chained has no effect on the output.
//
// Rendering wraps each line of a text in one opening SGR sequence and the full
// reset ESC[0m; a style with no attribute, or any style at Plain, adds no
// escape byte at all.
class TextStyle {
 public:
  TextStyle() = default;

  TextStyle withBold() const;
  TextStyle withFaint() const;
  TextStyle withForeground(std::string color) const;

  bool bold() const { return bold_; }
  bool faint() const { return faint_; }
  const std::optional<std::string>& foreground() const { return foreground_; }

  // Renders at the given level; the report passes the run's level.
  std::string render(std::string_view text, ColorLevel level) const;

  bool operator==(const TextStyle&) const = default;

 private:
  bool bold_ = false;
  bool faint_ = false;
  std::optional<std::string> foreground_;
};

// A style fixed at one colour level, for rendering many texts: its opening
// sequence is made once, here, and each text is appended to a string the
// caller reuses.
class StyleAtLevel {
 public:
  StyleAtLevel(TextStyle style, ColorLevel level);

  // Appends exactly what style.render(text, level) gives, for any text.
  void renderInto(std::string& out, std::string_view text) const;

 private:
  TextStyle style_;
  std::string opening_;
};

// The report's five styles, named by what they render.
struct ReportStyles {
  TextStyle headerStyle = TextStyle().withBold().withForeground("63");  // interface name
  TextStyle ipStyle = TextStyle().withForeground("203");    // CIDR text of an IPv4 address
  TextStyle upStyle = TextStyle().withForeground("42");     // "UP"
  TextStyle downStyle = TextStyle().withForeground("196");  // "DOWN"
  TextStyle addrStyle = TextStyle().withFaint();            // the " %s" and " %d" formats
};

}  // namespace ifreport
