// Room for the C++ runtime to throw std::bad_alloc when memory runs out.
#pragma once

namespace ifreport {

// The runtime makes each exception object with malloc, and falls back on an
// emergency pool that it allocates as it starts. When memory was short even
// then, the pool is empty, and an allocation that fails with no memory left
// for its exception ends the program in std::terminate.
//
// This holds a block, and installs a new-handler that frees it and throws, so
// that the std::bad_alloc finds room. It guards every such exception, not
// only the first: the block is taken again when the exception is destroyed,
// at the end of the catch that took it, by which time what the failed step
// held has been freed. Where memory is still short then, the next exception
// goes without. One at a time, made at the start of main, before its first
// allocation; its end removes the handler and frees the block.
class RoomToThrow {
 public:
  RoomToThrow();
  ~RoomToThrow();
  RoomToThrow(const RoomToThrow&) = delete;
  RoomToThrow& operator=(const RoomToThrow&) = delete;

  // False when not even the block could be had at the start: then nothing
  // can be allocated, no handler is installed, and the caller reports that
  // without trying.
  bool held() const noexcept { return held_; }

 private:
  bool held_ = false;
};

}  // namespace ifreport
