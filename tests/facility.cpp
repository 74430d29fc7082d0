/*
 * Probes the machine by opening what a test needs, keeping each answer in a function-local static
 * so the attempt runs once per process.
 */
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
    // Success is the whole answer, so neither end may stay open.
    close(master);
    close(slave);
    return Facility{true, {}};
  }();
  return found;
}

Facility procFiles() {
  static const Facility found = [] {
    const char* const path = "/proc/self/maps";
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return Facility{false, std::string("no /proc: ") + path + ": " + std::strerror(errno)};
    }
    close(fd);
    return Facility{true, {}};
  }();
  return found;
}

bool facilitiesRequired() {
  const char* required = std::getenv("IFREPORT_REQUIRE_FACILITIES");
  // Unset, empty and "0" give false; anything else, even "00" or "false", gives true. The null
  // check must precede the dereference.
  return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

}  // namespace ifreport::testing_support
