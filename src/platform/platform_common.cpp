// The parts of the platform layer that are built on its other calls alone.
#include <array>

#include "platform/platform.h"

namespace quorlin {

bool os_copy_by_blocks(int in, int out) {
    std::array<char, 1 << 17> block;
    for (;;) {
        long n = os_read(in, block.data(), block.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!os_write_all(out, std::string_view(block.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
    }
}

}  // namespace quorlin
