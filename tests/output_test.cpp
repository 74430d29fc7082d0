#include "output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace ifreport {
namespace {

constexpr int kBound = kWriteTriesWithoutProgress;
// A write in the scripts that takes every byte it is given.
constexpr long kAll = 1L << 30;

// A descriptor whose writes and waits follow a script. Past its end each
// write gives `thenWrite` and each wait `thenPoll`.
struct Script {
  std::vector<long> writes;  // bytes taken, or -errno
  long thenWrite;
  std::vector<int> polls;  // 1 for writable, or -errno
  int thenPoll;
};

Script script(std::vector<long> writes, long thenWrite = kAll, std::vector<int> polls = {},
              int thenPoll = 1) {
  return {std::move(writes), thenWrite, std::move(polls), thenPoll};
}

// What the descriptor was given. So that a writeAll that never gives up
// cannot hang the test, every call after kRunaway fails with EIO, which ends
// any piece.
struct Record {
  std::string written;
  int writeCalls = 0;
  int pollCalls = 0;
};

constexpr int kRunaway = 100 * kBound;
const Script* playing = nullptr;
Record* record = nullptr;

int result(long value) {
  if (value >= 0) return 0;
  errno = static_cast<int>(-value);
  return -1;
}

ssize_t scriptedWrite(int, const void* bytes, std::size_t count) {
  const Script& s = *playing;
  const std::size_t at = static_cast<std::size_t>(record->writeCalls++);
  if (record->writeCalls + record->pollCalls > kRunaway) return result(-EIO);
  const long step = at < s.writes.size() ? s.writes[at] : s.thenWrite;
  if (step < 0) return result(step);
  const std::size_t taken = std::min(count, static_cast<std::size_t>(step));
  record->written.append(static_cast<const char*>(bytes), taken);
  return static_cast<ssize_t>(taken);
}

int scriptedPoll(pollfd* fds, nfds_t, int timeout) {
  const Script& s = *playing;
  EXPECT_EQ(timeout, -1) << "a wait without a timeout";
  const std::size_t at = static_cast<std::size_t>(record->pollCalls++);
  if (record->writeCalls + record->pollCalls > kRunaway) return result(-EIO);
  const int step = at < s.polls.size() ? s.polls[at] : s.thenPoll;
  if (step < 0) return result(step);
  fds[0].revents = POLLOUT;
  return 1;
}

std::vector<long> repeated(long value, int count) {
  return std::vector<long>(static_cast<std::size_t>(count), value);
}

std::vector<long> joined(std::vector<long> first, const std::vector<long>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct WriteCase {
  const char* label;
  Script script;
  std::string expected;  // what reaches the descriptor of "0123456789"
  int writeCalls;
  int pollCalls;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.label;
}

class WriteAllTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteAllTest, WritesThePieceOrGivesItUp) {
  const WriteCase& c = GetParam();
  Record seen;
  playing = &c.script;
  record = &seen;
  writeAll(1, "0123456789", WriteCalls{scriptedWrite, scriptedPoll});
  playing = nullptr;
  record = nullptr;
  EXPECT_EQ(seen.written, c.expected);
  EXPECT_EQ(seen.writeCalls, c.writeCalls);
  EXPECT_EQ(seen.pollCalls, c.pollCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WriteAllTest,
    testing::Values(
        WriteCase{"whole", script({}), "0123456789", 1, 0},
        WriteCase{"short_writes", script({3, 3, 3}), "0123456789", 4, 0},
        // A full pipe: the wait lasts until the reader has made room.
        WriteCase{"would_block_then_writable", script({-EAGAIN, 4}), "0123456789", 3, 1},
        WriteCase{"interrupted", script({-EINTR, -EINTR}), "0123456789", 3, 0},
        WriteCase{"interrupted_wait", script({-EAGAIN}, kAll, {-EINTR}), "0123456789", 2, 2},
        WriteCase{"failed_wait", script({-EAGAIN}, kAll, {-ENOMEM}), "", 1, 1},
        WriteCase{"other_error_drops_the_rest", script({4, -EIO}), "0123", 2, 0},
        WriteCase{"nothing_written", script({4, 0}), "0123", 2, 0},
        // Writes that would block while poll calls the descriptor writable,
        // for ever: the piece is given up after the bound.
        WriteCase{"would_block_for_ever", script({}, -EAGAIN), "", kBound, kBound - 1},
        WriteCase{"interrupted_for_ever", script({}, -EINTR), "", kBound, 0},
        WriteCase{"wait_interrupted_for_ever", script({-EAGAIN}, kAll, {}, -EINTR), "", 1,
                  kBound - 1},
        // Interrupted writes, writes that would block and interrupted waits
        // count together.
        WriteCase{
            "tries_of_every_kind_together",
            script(joined(repeated(-EINTR, kBound / 2), repeated(-EAGAIN, kBound)), kAll, {-EINTR}),
            "", kBound - 1, kBound / 2 - 1},
        // The bound counts tries in a row: a byte written starts it again.
        WriteCase{"progress_starts_the_count_again",
                  script(joined(joined(repeated(-EAGAIN, kBound - 1), {1}),
                                repeated(-EAGAIN, kBound - 1))),
                  "0123456789", 2 * kBound, 2 * (kBound - 1)}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.label; });

}  // namespace
}  // namespace ifreport
