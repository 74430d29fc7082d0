// Room for the C++ runtime to throw std::bad_alloc when memory runs out.
#pragma once

namespace ifreport {

// The runtime makes each exception object with malloc, and falls back on an
// emergency pool that the shared C++ library allocates as it loads. When
// memory was short even then, the pool is empty, and an allocation that
// fails with no memory left for its exception ends the program in
// std::terminate. This holds a block, and a new-handler that frees it and
// throws, so that the first std::bad_alloc finds room. One at a time, made
// at the start of main, before its first allocation.
class RoomToThrow {
 public:
  RoomToThrow();
  ~RoomToThrow();
  RoomToThrow(const RoomToThrow&) = delete;
  RoomToThrow& operator=(const RoomToThrow&) = delete;

  // False when not even the block could be had: then nothing can be
  // allocated, and the caller reports that without trying.
  bool held() const noexcept { return held_; }

 private:
  bool held_ = false;
};

}  // namespace ifreport
