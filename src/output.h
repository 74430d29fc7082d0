// The program's edge to standard output: every piece written whole, a broken
// pipe fatal, any other write error ignored.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace ifreport {

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG
// and is dropped like any other failed write instead of killing the process.
// Call once, before the first write.
void prepareOutput();

// The system calls writeAll makes; tests give their own.
struct WriteCalls {
  ssize_t (*write)(int fd, const void* bytes, std::size_t count) = ::write;
  int (*poll)(pollfd* fds, nfds_t count, int timeout) = ::poll;
};

// How many tries in a row may take no byte of a piece, each a write that
// would block or was interrupted, or an interrupted wait, before the piece
// is given up as a failed write.
inline constexpr int kWriteTriesWithoutProgress = 100;

// Hands bytes to the descriptor until all are written: continues after short
// writes, repeats after EINTR, waits in poll when the descriptor would block.
// On EPIPE the process dies by SIGPIPE even if that signal is ignored or
// blocked; any other error, or kWriteTriesWithoutProgress tries in a row
// that take nothing, drops the rest of this piece.
void writeAll(int fd, std::string_view bytes, const WriteCalls& calls = {});

}  // namespace ifreport
