// render with arbitrary text, at every level, for the report's styles and a
// style of every attribute; checks what must hold for any text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "style/style.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ifreport::TextStyle styles[] = {
      ifreport::ReportStyles().headerStyle,
      ifreport::ReportStyles().ipStyle,
      ifreport::ReportStyles().upStyle,
      ifreport::ReportStyles().downStyle,
      ifreport::ReportStyles().addrStyle,
      ifreport::TextStyle(),
      ifreport::TextStyle().withBold().withFaint().withForeground("7"),
  };
  for (const auto level : {ifreport::ColorLevel::TrueColor24, ifreport::ColorLevel::Indexed256,
                           ifreport::ColorLevel::Basic16, ifreport::ColorLevel::Plain}) {
    for (const ifreport::TextStyle& style : styles) {
      const std::string out = style.render(text, level);
      // No style turns a tab-free, line-free text into anything but itself at Plain.
      const bool simple = text.find_first_of("\t\n") == std::string_view::npos;
      if (level == ifreport::ColorLevel::Plain && simple && out != text) std::abort();
      // Every opening sequence is closed by the full reset.
      if (level != ifreport::ColorLevel::Plain && simple && style.bold() &&
          (out.size() < 4 || out.compare(out.size() - 4, 4, "\x1b[0m") != 0)) {
        std::abort();
      }
    }
  }
  return 0;
}
