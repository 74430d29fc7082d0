#include "throw_room.h"

#include <cstdlib>
#include <new>

namespace ifreport {

namespace {

// Larger than the allocator's caches for small blocks, so that once freed
// it serves an allocation of any smaller size.
constexpr std::size_t kRoomBytes = 4096;

void* room = nullptr;
// From the start of a RoomToThrow that holds its block to its end.
bool guarding = false;

// malloc rather than new: the block must not count against a replaced
// operator new, and free() is all the handler may do with it.
void takeRoom() noexcept {
  if (guarding && room == nullptr) room = std::malloc(kRoomBytes);
}

void freeRoom() noexcept {
  std::free(room);
  room = nullptr;
}

// The handler's exception, caught as any std::bad_alloc. It ends after the
// catch that took it, when what the failed step held is freed: room to take
// again for the next one.
class RoomSpent final : public std::bad_alloc {
 public:
  ~RoomSpent() override { takeRoom(); }
};

void freeRoomAndThrow() {
  freeRoom();
  throw RoomSpent();
}

}  // namespace

RoomToThrow::RoomToThrow() : held_((room = std::malloc(kRoomBytes)) != nullptr) {
  guarding = held_;
  if (held_) std::set_new_handler(freeRoomAndThrow);
}

RoomToThrow::~RoomToThrow() {
  std::set_new_handler(nullptr);
  guarding = false;
  freeRoom();
}

}  // namespace ifreport
