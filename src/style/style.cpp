// SGR rendering of text styles.
#include "style.h"

#include <algorithm>
#include <vector>

namespace ifreport {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string expandTabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out.append(4, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string collapseCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Terminal cells a line takes: one per code point outside CSI sequences.
std::size_t displayWidth(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      // A CSI sequence runs to its final byte, 0x40..0x7e, and takes no cell.
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e))
        ++i;
      continue;
    }
    if ((byte & 0xc0) != 0x80) ++width;
  }
  return width;
}

// Parameters in fixed order: bold, faint, colour.
std::string openingSequence(const TextStyle& style, ColorLevel level) {
  if (level == ColorLevel::Plain) return {};
  std::string parameters;
  auto add = [&](std::string_view parameter) {
    if (!parameters.empty()) parameters.push_back(';');
    parameters.append(parameter);
  };
  if (style.bold()) add("1");
  if (style.faint()) add("2");
  if (style.foreground()) {
    if (const auto color = convertColor(*style.foreground(), level)) {
      switch (color->kind) {
        case ColorValue::Kind::Basic: {
          const int i = color->index;
          add(std::to_string(i < 8 ? 30 + i : 90 + (i - 8)));
          break;
        }
        case ColorValue::Kind::Palette:
          add("38;5;" + std::to_string(color->index));
          break;
        case ColorValue::Kind::None:
          break;
      }
    }
  }
  if (parameters.empty()) return {};
  return "\x1b[" + parameters + "m";
}

// The bytes of one styled line: between the opening sequence and the reset,
// or as it is when there is no opening.
void appendLine(std::string& out, std::string_view opening, std::string_view line) {
  out.append(opening).append(line);
  if (!opening.empty()) out.append(kReset);
}

// What render gives, with the style's opening sequence at the level made.
std::string rendered(const TextStyle& style, const std::string& opening, std::string_view text) {
  std::string expanded =
      text.find('\t') == std::string_view::npos ? std::string(text) : expandTabs(text);
  if (!style.bold() && !style.faint() && !style.foreground()) return expanded;

  std::string out;
  // One line: nothing to split or pad.
  if (expanded.find('\n') == std::string::npos) {
    appendLine(out, opening, expanded);
    return out;
  }

  const std::string joined = collapseCrLf(expanded);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = joined.find('\n', start);
    std::string line;
    appendLine(
        line, opening,
        std::string_view(joined).substr(start, end == std::string::npos ? end : end - start));
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.size() == 1) return std::move(lines.front());

  std::vector<std::size_t> widths;
  widths.reserve(lines.size());
  for (const std::string& line : lines)
    widths.push_back(displayWidth(line));
  const std::size_t widest = *std::max_element(widths.begin(), widths.end());

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
    out.append(widest - widths[i], ' ');
  }
  return out;
}

}  // namespace

std::string TextStyle::render(std::string_view text, ColorLevel level) const {
  return rendered(*this, openingSequence(*this, level), text);
}

StyleAtLevel::StyleAtLevel(TextStyle style, ColorLevel level)
    : style_(std::move(style)), opening_(openingSequence(style_, level)) {}

void StyleAtLevel::renderInto(std::string& out, std::string_view text) const {
  // Without a tab to expand or a line to split, render only wraps the text.
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n'; })) {
    appendLine(out, opening_, text);
    return;
  }
  out += rendered(style_, opening_, text);
}

TextStyle TextStyle::withBold() const {
  TextStyle style = *this;
  style.bold_ = true;
  return style;
}

TextStyle TextStyle::withFaint() const {
  TextStyle style = *this;
  style.faint_ = true;
  return style;
}

TextStyle TextStyle::withForeground(std::string color) const {
  TextStyle style = *this;
  style.foreground_ = std::move(color);
  return style;
}

}  // namespace ifreport
