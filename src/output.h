// The program's edge to standard output: every piece written whole, a broken
// pipe fatal, any other write error ignored.
#pragma once

#include <string_view>

namespace ifreport {

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG
// and is dropped like any other failed write instead of killing the process.
// Call once, before the first write.
void prepareOutput();

// Hands bytes to the descriptor until all are written: continues after short
// writes, repeats after EINTR, waits when the descriptor would block. On EPIPE
// the process dies by SIGPIPE even if that signal is ignored or blocked; any
// other error drops the rest of this piece.
void writeAll(int fd, std::string_view bytes);

}  // namespace ifreport
