// The C allocator of a test program: the C library's own, made to run out of
// memory on demand (failing_malloc.h). glibc lets a program replace malloc,
// free, calloc and realloc; the C library's own stay reachable by their
// __libc_ names.
#include "failing_malloc.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void __libc_free(void* memory);
}

namespace {

// Smaller than the emergency pool on every architecture, larger than what
// the C library allocates before main.
constexpr std::size_t kPoolAtLeast = 4096;

bool beforeMain = true;
long allocations = 0;
long runsOutAt = -1;
bool outOfMemory = false;
std::size_t freedSince = 0;

// Whether a block the C library just gave may be kept.
bool mayKeep(void* memory, std::size_t size) {
  if (memory == nullptr) return false;
  if (beforeMain) return size < kPoolAtLeast;
  if (allocations++ == runsOutAt) {
    outOfMemory = true;
    freedSince = 0;
  }
  if (!outOfMemory) return true;
  const std::size_t usable = malloc_usable_size(memory);
  if (usable > freedSince) return false;
  freedSince -= usable;
  return true;
}

void* kept(void* memory, std::size_t size) {
  if (mayKeep(memory, size)) return memory;
  __libc_free(memory);
  return nullptr;
}

// Runs before every other initialiser of the program, after those of the
// libraries it loads, the C++ runtime's among them.
__attribute__((constructor(101))) void atMain() {
  if (const char* at = std::getenv("IFREPORT_TEST_MEMORY_RUNS_OUT_AT")) runsOutAt = std::atol(at);
  beforeMain = false;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return kept(__libc_malloc(size), size);
}

void* calloc(std::size_t count, std::size_t size) {
  return kept(__libc_calloc(count, size), count * size);
}

void free(void* memory) {
  if (outOfMemory) freedSince += malloc_usable_size(memory);
  __libc_free(memory);
}

void* realloc(void* memory, std::size_t size) {
  if (memory == nullptr) return malloc(size);
  if (beforeMain) return __libc_realloc(memory, size);
  if (!outOfMemory && allocations != runsOutAt) {
    ++allocations;
    return __libc_realloc(memory, size);
  }
  // Out of memory, a new block, as a heap that cannot grow would give.
  void* moved = malloc(size);
  if (moved == nullptr) return nullptr;
  const std::size_t old = malloc_usable_size(memory);
  std::memcpy(moved, memory, old < size ? old : size);
  free(memory);
  return moved;
}

}  // extern "C"

namespace ifreport::testing_support {

void runOutOfMemory() noexcept {
  outOfMemory = true;
  freedSince = 0;
}

void restoreMemory() noexcept {
  outOfMemory = false;
}

}  // namespace ifreport::testing_support
