// The line for tests: bytes fed in, bytes sent kept.
#include "machine/core/line.h"

namespace machine {

int TestLine::read(std::uint8_t* buffer, int max) {
  int n = 0;
  while (n < max && static_cast<std::size_t>(n) < incoming_.size()) {
    buffer[n] = static_cast<std::uint8_t>(incoming_[static_cast<std::size_t>(n)]);
    ++n;
  }
  // Only bytes handed over leave the queue: with 5 fed and max 3, 2 wait for the next read.
  incoming_.erase(0, static_cast<std::size_t>(n));
  return n;
}

int TestLine::write(const std::uint8_t* bytes, int count) {
  int n = count;
  // With room for 4, a write of 10 takes 4 and leaves 0; -1 skips the limit.
  if (write_room_ >= 0 && n > write_room_) n = write_room_;
  if (write_room_ >= 0) write_room_ -= n;
  sent_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  return n;
}

}  // namespace machine
