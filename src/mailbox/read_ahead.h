// Reads a file ahead on a second thread, so that the kernel's copy of the
// next block into memory overlaps the scan of the block before. The blocks
// are a small fixed ring, reused in turn: memory does not depend on the file.
#pragma once

#include <cstddef>
#include <memory>

namespace quorlin {

struct read_ahead;

struct read_ahead_closer {
    // Stops the reading thread and waits for it.
    void operator()(read_ahead* ahead) const;
};
using read_ahead_ptr = std::unique_ptr<read_ahead, read_ahead_closer>;

// One block as the reading thread left it: `size` bytes at base + front_room,
// then the end of the file (`end`) or a failed read (`error`, an errno).
struct read_block {
    char* base = nullptr;
    std::size_t size = 0;
    bool end = false;
    int error = 0;
};

// Starts reading `fd` from its current offset into blocks of `front_room` +
// `block_size` bytes, 64-byte aligned, each filled whole unless the file ends
// or a read fails. Empty where the build has no threads or the thread could
// not start; the caller then reads for itself.
read_ahead_ptr start_read_ahead(int fd, std::size_t front_room, std::size_t block_size);

// The next block in file order, waiting for it. A block stays the caller's
// until it hands it back.
read_block take_block(read_ahead& ahead);
void give_back_block(read_ahead& ahead, char* base);

}  // namespace quorlin
