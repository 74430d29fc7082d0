// ifreport: a styled summary of the host's network interfaces.
#include "output.h"
#include "report.h"
#include "throw_room.h"

namespace ifreport {
namespace {

// The report's lines from the kernel's dumps.
InterfaceListing kernelListing() {
  return {[] { return listInterfaces(); },
          [](const NetInterface& iface) { return listAddresses(iface); }};
}

}  // namespace
}  // namespace ifreport

int main() {
  ifreport::prepareOutput();
  const ifreport::RoomToThrow room;
  if (!room.held()) {
    ifreport::writeAll(1, ifreport::kOutOfMemoryLine);
    return 1;
  }
  const ifreport::ReportEnd end = ifreport::writeReport(
      ifreport::kernelListing(), [](std::string_view bytes) { ifreport::writeAll(1, bytes); },
      ifreport::colorLevel);
  // A listing's failure is a line of a complete report; a report that memory
  // cut short is a failed run.
  return end == ifreport::ReportEnd::Complete ? 0 : 1;
}
