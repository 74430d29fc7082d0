#include "throw_room.h"

#include <cstdlib>
#include <new>

namespace ifreport {

namespace {

// Larger than the allocator's caches for small blocks, so that once freed
// it serves an allocation of any smaller size.
constexpr std::size_t kRoomBytes = 4096;

void* room = nullptr;

void freeRoom() noexcept {
  std::free(room);
  room = nullptr;
}

void freeRoomAndThrow() {
  freeRoom();
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

// malloc rather than new: the block must not count against a replaced
// operator new, and free() is all the handler may do with it.
RoomToThrow::RoomToThrow() : held_((room = std::malloc(kRoomBytes)) != nullptr) {
  if (held_) std::set_new_handler(freeRoomAndThrow);
}

RoomToThrow::~RoomToThrow() {
  std::set_new_handler(nullptr);
  freeRoom();
}

}  // namespace ifreport
