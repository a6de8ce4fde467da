// The one loop behind every copy of the platform layer: in-kernel or
// through a buffer, from file positions or at explicit offsets.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "files.h"

namespace quorlin {

// Moves `count` bytes (to the end of input for copy_to_end) in pieces of at
// most `piece` bytes through `move_some(size, moved)`, which moves up to
// `size` bytes following the `moved` already moved and returns how many,
// 0 at the end of input, or -1 with errno. `moved` tells the caller how far
// a failed copy got. EIO where the input ends before `count`.
template <typename MoveSome>
bool copy_loop(std::uint64_t count, std::size_t piece, const progress_callback& progress,
               std::uint64_t& moved, MoveSome&& move_some) {
    moved = 0;
    while (count == copy_to_end || moved < count) {
        std::uint64_t left = count - moved;
        auto n = move_some(left < piece ? static_cast<std::size_t>(left) : piece, moved);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            if (count == copy_to_end) {
                return true;
            }
            errno = EIO;
            return false;
        }
        moved += static_cast<std::uint64_t>(n);
        if (progress) {
            progress(static_cast<std::uint64_t>(n));
        }
    }
    return true;
}

}  // namespace quorlin
