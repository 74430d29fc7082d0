// What a test needs that a machine may lack, and how a test without it ends:
// skipped with its reason, which ctest's summary lists (from GoogleTest's
// output), or failed where the project's own CI asks for every facility.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ifreport::testing_support {

// Something a test needs that a machine may lack, found by trying it: whether
// it is there, and if not, what is missing and why.
struct Facility {
  bool available = false;
  std::string missing;
};

// A pseudo-terminal pair opens (openpty), which needs devpts mounted: a bare
// chroot has none.
Facility pseudoTerminals();

// /proc is mounted: a program's own files there (/proc/self/status, which
// grep reads for a signal mask, /proc/self/maps, which valgrind reads) open.
// A bare chroot has no /proc.
Facility procFiles();

// True where a missing facility must fail the test rather than skip it:
// IFREPORT_REQUIRE_FACILITIES is set and not "0", as the project's own CI
// sets it. CI, which build services export, decides nothing here: it is one
// of the colour variables, and a package build must skip what it lacks.
bool facilitiesRequired();

}  // namespace ifreport::testing_support

// Skips the current test with its reason, which ctest's summary lists.
#define SKIP_TEST(why) GTEST_SKIP() << (why)

// Skips the test where the facility is missing, but fails it where every
// facility is required.
#define REQUIRE_FACILITY(facility)                                              \
  do {                                                                          \
    const ::ifreport::testing_support::Facility required = (facility);          \
    if (!required.available) {                                                  \
      if (::ifreport::testing_support::facilitiesRequired()) {                  \
        FAIL() << required.missing                                              \
               << " (IFREPORT_REQUIRE_FACILITIES: every facility is required)"; \
      }                                                                         \
      SKIP_TEST(required.missing);                                              \
    }                                                                           \
  } while (0)

#define REQUIRE_PSEUDO_TERMINALS() REQUIRE_FACILITY(::ifreport::testing_support::pseudoTerminals())
#define REQUIRE_PROC() REQUIRE_FACILITY(::ifreport::testing_support::procFiles())
