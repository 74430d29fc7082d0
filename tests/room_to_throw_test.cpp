// Memory that runs out where the C++ runtime has no emergency pool left for
// its exceptions: the room to throw, alone and in the program. This program's
// C allocator is tests/failing_malloc.cpp, and its operator new the
// runtime's own, which calls the new-handler.
#include "throw_room.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "cut_report.h"
#include "failing_malloc.h"
#include "kernel_fixtures.h"
#include "process.h"

namespace ifreport {
namespace {

using testing_support::isWholeOrCutReport;
using testing_support::kReportOutOfMemory;
using testing_support::restoreMemory;
using testing_support::runOutOfMemory;

// Long enough for any case here; a handler that never throws loops until it.
constexpr unsigned kSecondsToEnd = 20;

// Memory runs out while a step that holds a few pages allocates size bytes:
// whether that threw std::bad_alloc, caught as the listings catch it. Memory
// is still short when the catch ends; only what the step held is free again.
bool allocationFailsAndThrows(std::size_t size) {
  bool thrown = false;
  try {
    std::vector<char> held(3 * 4096);
    // Stored where the compiler must keep it, so that it cannot leave out a
    // vector that nothing reads, as newer compilers do.
    char* volatile kept = held.data();
    static_cast<void>(kept);
    runOutOfMemory();
    char* volatile memory = new char[size];
    delete[] memory;
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  restoreMemory();
  return thrown;
}

// The premise of the cases below: this program has no emergency pool, so an
// exception that finds no memory ends it in std::terminate.
TEST(RoomToThrowDeathTest, WithoutItAnExceptionFindsNoMemory) {
  EXPECT_EXIT(
      {
        alarm(kSecondsToEnd);
        allocationFailsAndThrows(64);
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "");
}

// With the room, each allocation that fails throws std::bad_alloc, whether
// it asks for less than the room or more, and again and again: the room is
// taken again at the end of each catch. Exits with 2 where an allocation
// took the room instead of failing.
TEST(RoomToThrowDeathTest, EveryAllocationThatFailsThrows) {
  for (const std::size_t size : {std::size_t{64}, std::size_t{1} << 20}) {
    EXPECT_EXIT(
        {
          alarm(kSecondsToEnd);
          const RoomToThrow room;
          if (!room.held()) std::exit(3);
          for (int round = 0; round < 3; ++round)
            if (!allocationFailsAndThrows(size)) std::exit(2);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << size << " bytes";
  }
}

// The handler is there while the room is, and only then.
TEST(RoomToThrowTest, HandlerWhileTheRoomIsHeld) {
  {
    const RoomToThrow room;
    EXPECT_TRUE(room.held());
    EXPECT_NE(std::get_new_handler(), nullptr);
  }
  EXPECT_EQ(std::get_new_handler(), nullptr);
  runOutOfMemory();
  const RoomToThrow room;
  restoreMemory();
  EXPECT_FALSE(room.held());
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

// --- The program ---------------------------------------------------------------

// The program built with this allocator.
std::string starvedProgram() {
  return STARVED_IFREPORT;
}

// With no room to be had at the start, the program says so on standard
// output and exits with 1.
TEST(ProgramOutOfMemoryTest, NoRoomAtTheStart) {
  testing_support::ProcessOptions options;
  options.argv = {starvedProgram()};
  options.environment = testing_support::baseEnvironment({"IFREPORT_TEST_MEMORY_RUNS_OUT_AT=0"});
  const testing_support::ProcessResult result = testing_support::runProcess(options);
  EXPECT_EQ(result.exitCode, 1) << result.describe();
  EXPECT_EQ(result.out, kReportOutOfMemory);
  EXPECT_EQ(result.err, "");
}

// Memory runs out at each allocation of the program in turn, from the first
// in main to past the last, with no emergency pool (the program is built with
// this allocator): every run ends with a
// report, whole but for listings that failed and status 0, or cut at the end
// of a line and status 1; nothing on standard error, no std::terminate.
TEST(ProgramOutOfMemoryTest, MemoryRunningOutAtEachAllocationEndsWithAReport) {
  REQUIRE_NAMESPACES();
  constexpr int kWholeRuns = 8;
  const std::string setup =
      "ip link set lo up\n"
      "ip link add br0 address 02:00:00:00:00:10 type bridge\n"
      "ip addr add 10.9.0.1/16 dev br0\n"
      "ip addr add 10.9.0.2/16 dev br0\n"
      "ip link add v0 address 02:00:00:00:00:01 type veth peer name v1 address 02:00:00:00:00:02\n"
      "ip addr add 192.0.2.1/24 dev v1";
  // Until memory runs out past the last allocation: until the report is whole
  // in kWholeRuns runs in a row.
  const std::string sweep = R"sh(
whole=$(mktemp); out=$(mktemp); err=$(mktemp)
trap 'rm -f "$whole" "$out" "$err"' EXIT
trap 'exit 130' INT TERM
"$0" > "$whole" 2> "$err"
echo "@@ -1 $? $(wc -c < "$whole") $(wc -c < "$err")"; cat "$whole" "$err"
at=0; wholeRuns=0
while [ $at -lt 100000 ]; do
  status=0
  IFREPORT_TEST_MEMORY_RUNS_OUT_AT=$at timeout --foreground -s KILL $1 "$0" > "$out" 2> "$err" ||
    status=$?
  echo "@@ $at $status $(wc -c < "$out") $(wc -c < "$err")"; cat "$out" "$err"
  if cmp -s "$out" "$whole"; then wholeRuns=$((wholeRuns + 1)); else wholeRuns=0; fi
  [ $wholeRuns -eq $2 ] && break
  at=$((at + 1))
done
)sh";
  testing_support::ProcessOptions options;
  options.argv = testing_support::inNamespace(
      setup, {"sh", "-c", sweep, starvedProgram(), std::to_string(kSecondsToEnd),
              std::to_string(kWholeRuns)});
  options.environment = testing_support::baseEnvironment();
  const testing_support::ProcessResult result = testing_support::runProcess(options);
  ASSERT_EQ(result.exitCode, 0) << result.describe();
  // Each run at the allocation where memory ran out; the first, at -1, where
  // it did not.
  std::vector<testing_support::SweepRun> runs = testing_support::sweepRuns(result.out);
  ASSERT_GE(runs.size(), 3u) << result.out.substr(0, 2000);
  const std::string whole = runs.front().out;
  ASSERT_EQ(runs.front().status, 0) << runs.front().err;
  // Four header lines, four addresses (lo's among them), four blank lines.
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 12) << whole;
  runs.erase(runs.begin());

  std::map<std::string, int> seen;
  for (const testing_support::SweepRun& run : runs) {
    const std::string what = "memory running out at allocation " + std::to_string(run.at) +
                             ": status " + std::to_string(run.status) + ", stderr [" + run.err +
                             "]";
    EXPECT_TRUE(run.status == 0 || run.status == 1) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_TRUE(isWholeOrCutReport(whole, run.out, run.status == 1)) << what;
    if (run.at == 0) {
      EXPECT_EQ(run.out, kReportOutOfMemory) << what;
    }
    if (run.out.rfind("Error: route", 0) == 0) ++seen["link listing failed"];
    if (run.out.find("  Error getting addresses: ") != std::string::npos)
      ++seen["address listing failed"];
    if (run.status == 1 && run.at > 0) ++seen["report cut short"];
    if (run.out == whole) ++seen["whole report"];
  }
  // Memory that runs out leaves a trace in every run until it runs out past
  // the last allocation.
  EXPECT_EQ(seen["whole report"], kWholeRuns);
  for (const char* end : {"link listing failed", "address listing failed", "report cut short"})
    EXPECT_GT(seen[end], 0) << end << " in none of " << runs.size() << " runs";
}

}  // namespace
}  // namespace ifreport
