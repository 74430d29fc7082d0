// Memory that runs out on demand, for a test program whose C allocator is
// tests/failing_malloc.cpp.
//
// Once memory has run out, an allocation is served only from what was freed
// since, as a heap that cannot grow serves it. Before main, the allocator
// refuses the C++ runtime's emergency pool for exceptions, the one large
// allocation made there: so an exception finds memory only where the program
// made room for it.
//
// A program can also be told from outside: with IFREPORT_TEST_MEMORY_RUNS_OUT_AT
// set to N, memory runs out at its Nth allocation (0 for the first) counted
// from the start of main.
#pragma once

namespace ifreport::testing_support {

// Memory runs out now: nothing is free but what is freed from here on.
void runOutOfMemory() noexcept;
// Memory is plentiful again.
void restoreMemory() noexcept;

}  // namespace ifreport::testing_support
