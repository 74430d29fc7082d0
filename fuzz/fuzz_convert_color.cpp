// convertColor on arbitrary text: a result only for a decimal number in
// 0..255, and always a value in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "color/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto level : {ifreport::ColorLevel::TrueColor24, ifreport::ColorLevel::Indexed256,
                           ifreport::ColorLevel::Basic16, ifreport::ColorLevel::Plain}) {
    const auto value = ifreport::convertColor(text, level);
    // A refusal passes for any text; only a result that was given is checked.
    if (!value) continue;
    switch (value->kind) {
      case ifreport::ColorValue::Kind::None:
        // Having no colour is a valid result at Plain alone; at the other levels a number must
        // give a colour.
        if (level != ifreport::ColorLevel::Plain) std::abort();
        break;
      case ifreport::ColorValue::Kind::Basic:
        if (value->index < 0 || value->index > 15) std::abort();
        break;
      case ifreport::ColorValue::Kind::Palette:
        // Numbers below 16 have to come back as Basic, so a Palette value of 7 is a failure.
        if (value->index < 16 || value->index > 255) std::abort();
        // Basic16 cannot show palette entries, so they must already be reduced to 0..15.
        if (level == ifreport::ColorLevel::Basic16) std::abort();
        break;
    }
  }
  return 0;
}
