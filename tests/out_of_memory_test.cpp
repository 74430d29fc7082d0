// Memory that runs out, one allocation at a time. This program replaces the
// global operator new, so that each allocation of a listing or of the report
// can be made to fail in turn: alone, or with every allocation after it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <new>

#include "cut_report.h"
#include "facility.h"
#include "netlink/failure.h"
#include "netlink/out_of_memory.h"
#include "netlink_builder.h"
#include "report.h"

namespace {

// Allocations counted from the moment a fault is armed; the one numbered
// failAt fails, and with everAfter every one after it too.
struct AllocationFault {
  bool armed = false;
  long count = 0;
  long failAt = -1;
  bool everAfter = false;
};
AllocationFault fault;

void* allocate(std::size_t size) {
  if (fault.armed) {
    const long number = fault.count++;
    if (number == fault.failAt || (fault.everAfter && fault.failAt >= 0 && number > fault.failAt))
      throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace ifreport {
namespace {

using testing_support::isWholeOrCutReport;
using testing_support::kListingOutOfMemory;

enum class FaultKind { Once, EverAfter };

const char* nameOf(FaultKind kind) {
  return kind == FaultKind::Once ? "once" : "ever after";
}

// Runs body with allocation number failAt failing as kind says (never, for
// -1), and gives how many allocations it asked for.
template <typename Body>
long underFault(long failAt, FaultKind kind, const Body& body) {
  struct Disarm {
    ~Disarm() { fault = {}; }
  } disarm;
  fault = {.armed = true, .count = 0, .failAt = failAt, .everAfter = kind == FaultKind::EverAfter};
  body();
  return fault.count;
}

// Pauses the fault for what the test itself does in the middle of a run.
class FaultPaused {
 public:
  FaultPaused() : saved_(fault) { fault.armed = false; }
  ~FaultPaused() { fault.armed = saved_.armed; }
  FaultPaused(const FaultPaused&) = delete;
  FaultPaused& operator=(const FaultPaused&) = delete;

 private:
  AllocationFault saved_;
};

// --- The report ---------------------------------------------------------------

using testing_support::ipv4;

// One interface of the fake host.
struct FakeInterface {
  NetInterface iface;
  std::vector<InterfaceAddress> addresses;
  bool listingFails = false;  // for a cause other than memory
};

const std::vector<FakeInterface>& fakeHost() {
  static const std::vector<FakeInterface> host = [] {
    FaultPaused paused;
    return std::vector<FakeInterface>{
        {{1, 65536, "lo", {}, kFlagUp}, {ipv4({127, 0, 0, 1}, 8)}, false},
        // A name and a hardware address whose texts do not fit a short string.
        {{2, 1500, "e\x1b[31mX-\xe2\x80\xae", {0x52, 0x54, 0, 0x12, 0x34, 0x56}, kFlagUp},
         {ipv4({192, 168, 100, 100}, 24), ipv4({10, 0, 0, 7}, 8), ipv4({172, 16, 5, 9}, 12)},
         false},
        {{3, 1400, "br0", {2, 0, 0, 0, 0, 9}, 0}, {}, true},
        {{4, 1500, "v0", {2, 0, 0, 0, 0, 1}, 0}, {ipv4({198, 51, 100, 1}, 32)}, false},
    };
  }();
  return host;
}

const std::string kOtherFailure = "route ip+net: netlinkrib: no buffer space available";

const std::string kWholeReport =
    "lo   65536 UP\n"
    "   127.0.0.1/8\n"
    "\n"
    "e\\x1b[31mX-\\xe2\\x80\\xae  52:54:00:12:34:56 1500 UP\n"
    "   192.168.100.100/24\n"
    "   10.0.0.7/8\n"
    "   172.16.5.9/12\n"
    "\n"
    "br0  02:00:00:00:00:09 1400 DOWN\n"
    "  Error getting addresses: " +
    kOtherFailure +
    "\n"
    "v0  02:00:00:00:00:01 1500 DOWN\n"
    "   198.51.100.1/32\n"
    "\n";

// Runs body with no memory at all: every allocation fails. Whatever fault
// was armed before holds again afterwards.
template <typename Body>
auto withNoMemory(const Body& body) {
  struct Restore {
    AllocationFault saved = fault;
    ~Restore() { fault = saved; }
  } restore;
  fault = {.armed = true, .count = 0, .failAt = 0, .everAfter = true};
  return body();
}

// Which listings of the fake host have no memory at all.
enum class Starved { None, Interfaces, Addresses };

// A listing over the fake host that, like the kernel's, fails when memory
// runs out instead of throwing.
InterfaceListing fakeListing(Starved starved = Starved::None) {
  auto interfaces = [] {
    return outOfMemoryAsFailure([]() -> Result<std::vector<NetInterface>> {
      std::vector<NetInterface> interfaces;
      for (const FakeInterface& fake : fakeHost())
        interfaces.push_back(fake.iface);
      return interfaces;
    });
  };
  auto addresses = [](const NetInterface& iface) {
    return outOfMemoryAsFailure([&]() -> Result<std::vector<InterfaceAddress>> {
      const FakeInterface& fake = fakeHost()[static_cast<std::size_t>(iface.index - 1)];
      if (fake.listingFails) return Failure{kOtherFailure};
      return fake.addresses;
    });
  };
  return {[=] { return starved == Starved::Interfaces ? withNoMemory(interfaces) : interfaces(); },
          [=](const NetInterface& iface) {
            return starved == Starved::Addresses ? withNoMemory([&] { return addresses(iface); })
                                                 : addresses(iface);
          }};
}

// What a run of the report gave.
struct Outcome {
  std::string out;
  ReportEnd end = ReportEnd::Complete;
};

Outcome runReport(Starved starved = Starved::None) {
  Outcome outcome;
  std::optional<InterfaceListing> listing;
  std::optional<OutputWriter> writer;
  std::optional<std::function<ColorLevel()>> level;
  {
    FaultPaused paused;
    outcome.out.reserve(4096);
    listing = fakeListing(starved);
    writer = [&](std::string_view bytes) {
      FaultPaused pausedForTheWrite;
      outcome.out.append(bytes);
    };
    level = [] { return ColorLevel::Plain; };
  }
  outcome.end = writeReport(*listing, *writer, *level);
  return outcome;
}

// Every allocation the report makes fails in turn, alone or with all after
// it. Each run ends with a report of the fake host that is whole but for the
// listings that failed, or cut at the end of a line; and each of those ends
// is seen.
TEST(ReportOutOfMemoryTest, EachAllocationFailsInTurn) {
  Outcome whole;
  const long allocations = underFault(-1, FaultKind::Once, [&] { whole = runReport(); });
  ASSERT_EQ(whole.out, kWholeReport);
  ASSERT_EQ(whole.end, ReportEnd::Complete);
  ASSERT_GT(allocations, 10);

  for (const FaultKind kind : {FaultKind::Once, FaultKind::EverAfter}) {
    std::map<std::string, int> seen;
    for (long failAt = 0; failAt < allocations; ++failAt) {
      Outcome outcome;
      underFault(failAt, kind, [&] { outcome = runReport(); });
      EXPECT_TRUE(
          isWholeOrCutReport(kWholeReport, outcome.out, outcome.end == ReportEnd::OutOfMemory))
          << "allocation " << failAt << " failing " << nameOf(kind);
      if (outcome.out.rfind("Error: route", 0) == 0) ++seen["interface listing failed"];
      if (outcome.out.find("  Error getting addresses: " + kListingOutOfMemory) !=
          std::string::npos)
        ++seen["address listing failed"];
      if (outcome.end == ReportEnd::OutOfMemory) ++seen["report cut short"];
      if (outcome.out == whole.out) ++seen["whole report"];
    }
    // Every allocation is needed: none fails without a trace in the output.
    EXPECT_EQ(seen["whole report"], 0) << "failing " << nameOf(kind);
    for (const char* end :
         {"interface listing failed", "address listing failed", "report cut short"})
      EXPECT_GT(seen[end], 0) << end << ", failing " << nameOf(kind);
  }
}

// A listing with no memory at all fails all the same, and the report prints
// its failure with the fixed message, which is the system's text for ENOMEM:
// for the interface listing, and for each address listing of several in a
// row.
TEST(ReportOutOfMemoryTest, ListingsWithNoMemoryAtAllPrintTheFixedMessage) {
  EXPECT_EQ(routeFailure(kStepExchange, ENOMEM).message(), kOutOfMemoryFailureText);
  const std::string failed = "  Error getting addresses: " + kListingOutOfMemory + "\n";
  const struct {
    const char* label;
    Starved starved;
    std::string report;
  } cases[] = {
      {"the interface listing", Starved::Interfaces, "Error: " + kListingOutOfMemory + "\n"},
      {"every address listing", Starved::Addresses,
       "lo   65536 UP\n" + failed + "e\\x1b[31mX-\\xe2\\x80\\xae  52:54:00:12:34:56 1500 UP\n" +
           failed + "br0  02:00:00:00:00:09 1400 DOWN\n" + failed +
           "v0  02:00:00:00:00:01 1500 DOWN\n" + failed},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runReport(c.starved);
    EXPECT_EQ(outcome.out, c.report) << c.label;
    EXPECT_EQ(outcome.end, ReportEnd::Complete) << c.label;
  }
}

// --- The listings against the kernel -------------------------------------------

// Descriptors open in this process, from /proc/self/fd.
int openDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (readdir(directory) != nullptr)
    ++count;
  closedir(directory);
  return count;
}

std::vector<std::string> namesOf(const std::vector<NetInterface>& interfaces) {
  std::vector<std::string> names;
  for (const NetInterface& iface : interfaces)
    names.push_back(iface.name);
  return names;
}

// Every allocation of the kernel's link dump, and of lo's address dump, fails
// in turn: the listing gives its records or the failure for memory, closes
// its socket, and the next listing is whole again.
TEST(KernelListingOutOfMemoryTest, EachAllocationFailsInTurn) {
  const Result<std::vector<NetInterface>> interfaces = listInterfaces();
  if (!interfaces.ok()) SKIP_TEST("no link dump here: " + interfaces.failure().text);
  REQUIRE_PROC();
  const NetInterface& first = interfaces.value().front();
  const Result<std::vector<InterfaceAddress>> addresses = listAddresses(first);
  ASSERT_TRUE(addresses.ok()) << addresses.failure().text;
  const int descriptors = openDescriptors();

  struct Listing {
    const char* label;
    std::function<std::optional<Failure>()> run;  // the failure, or nothing when whole
  };
  const Listing listings[] = {
      {"links",
       [&]() -> std::optional<Failure> {
         Result<std::vector<NetInterface>> listed = listInterfaces();
         FaultPaused paused;
         if (!listed.ok()) return listed.failure();
         EXPECT_EQ(namesOf(listed.value()), namesOf(interfaces.value()));
         return std::nullopt;
       }},
      {"addresses",
       [&]() -> std::optional<Failure> {
         Result<std::vector<InterfaceAddress>> listed = listAddresses(first);
         FaultPaused paused;
         if (!listed.ok()) return listed.failure();
         EXPECT_EQ(listed.value().size(), addresses.value().size());
         return std::nullopt;
       }},
  };
  for (const Listing& listing : listings) {
    const long allocations = underFault(-1, FaultKind::Once, [&] { listing.run(); });
    ASSERT_GT(allocations, 0) << listing.label;
    for (const FaultKind kind : {FaultKind::Once, FaultKind::EverAfter}) {
      for (long failAt = 0; failAt < allocations; ++failAt) {
        std::optional<Failure> failure;
        underFault(failAt, kind, [&] { failure = listing.run(); });
        const std::string when = std::string(listing.label) + ", allocation " +
                                 std::to_string(failAt) + " failing " + nameOf(kind);
        ASSERT_TRUE(failure.has_value()) << when;
        EXPECT_EQ(failure->message(), kListingOutOfMemory) << when;
        EXPECT_EQ(openDescriptors(), descriptors) << when;
        EXPECT_FALSE(listing.run().has_value()) << "the listing after " << when;
      }
    }
  }
}

}  // namespace
}  // namespace ifreport
