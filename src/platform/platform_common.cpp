// The parts of the platform layer that are built on its other calls alone.
#include <array>
#include <cerrno>

#include "platform.h"
#include "progress.h"

namespace quorlin {

// Copies count bytes from in to out through a 128 KiB buffer, reporting each written block to
// progress when one is given; on false, errno is as the failing call left it, or EIO when the
// input ends early.
bool os_copy_by_blocks(int in, int out, std::uint64_t count, progress_line* progress) {
    std::array<char, 1 << 17> block;
    std::uint64_t left = count;
    while (left > 0) {
        // The last read asks only for what remains: with full reads, count 300000 goes as 131072,
        // 131072, then 37856.
        std::size_t want = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        long n = os_read(in, block.data(), want);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            // With copy_to_end, running out of input is the normal finish.
            if (count == copy_to_end) {
                return true;
            }
            errno = EIO;
            return false;
        }
        if (!os_write_all(out, std::string_view(block.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
        if (progress != nullptr) {
            progress->advance(static_cast<std::uint64_t>(n));
        }
        // For copy_to_end, left never shrinks, so only the end of input stops the loop.
        if (count != copy_to_end) {
            left -= static_cast<std::uint64_t>(n);
        }
    }
    return true;
}

}  // namespace quorlin
