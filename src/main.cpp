// ifreport: a styled summary of the host's network interfaces.
#include "output.h"
#include "report.h"

int main() {
  ifreport::prepareOutput();
  ifreport::writeReport(
      ifreport::kernelListing(), [](std::string_view bytes) { ifreport::writeAll(1, bytes); },
      ifreport::colorLevel);
  return 0;
}
