// ifreport: a styled summary of the host's network interfaces.
#include "output.h"
#include "report.h"

int main() {
  ifreport::prepareOutput();
  const ifreport::ReportEnd end = ifreport::writeReport(
      ifreport::kernelListing(), [](std::string_view bytes) { ifreport::writeAll(1, bytes); },
      ifreport::colorLevel);
  // A listing's failure is a line of a complete report; a report that memory
  // cut short is a failed run.
  return end == ifreport::ReportEnd::Complete ? 0 : 1;
}
