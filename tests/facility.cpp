#include "facility.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ifreport::testing_support {

Facility pseudoTerminals() {
  static const Facility found = [] {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      return Facility{false, std::string("no pseudo-terminals: openpty: ") + std::strerror(errno)};
    }
    close(master);
    close(slave);
    return Facility{true, {}};
  }();
  return found;
}

bool facilitiesRequired() {
  const char* required = std::getenv("IFREPORT_REQUIRE_FACILITIES");
  return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

void noteSkip(const std::string& why) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string line = why + "\t" + test->test_suite_name() + "." + test->name() + "\n";
  // One appending write per line, so that tests running side by side do not
  // mix their lines.
  const int fd = open(IFREPORT_SKIP_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace ifreport::testing_support
