// ifreport: a styled summary of the host's network interfaces.
#include "style/style.h"

int main() {
  // The report arrives with the netlink listing; for now the styles are all there is.
  [[maybe_unused]] const auto header = ifreport::headerStyle();
  return 0;
}
