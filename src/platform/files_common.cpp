// The file calls that are built on the others alone, the same everywhere.
#include <array>
#include <cerrno>

#include "copy_loop.h"
#include "files.h"

namespace quorlin {

// A positioned read may return fewer bytes than asked, so this loops, moving the buffer, the
// remaining size and the offset by each count: 10 bytes read as 6 and then 4 end at offset + 10. A
// 0 before size reaches zero means the file ended early and is reported as EIO.
bool os_read_exactly_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        long n = os_read_at(fd, buffer, size, offset);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool os_copy_by_blocks(int in, int out, std::uint64_t count, const progress_callback& progress) {
    std::array<char, 1 << 17> block;
    std::uint64_t moved = 0;
    // The step returns the read's count, or -1 where a non-empty read could not be written out. A
    // read's own 0 or -1 passes through unchanged.
    return copy_loop(count, block.size(), progress, moved, [&](std::size_t size, std::uint64_t) {
        long n = os_read(in, block.data(), size);
        return n > 0 && !os_write_all(out,
                                      std::string_view(block.data(), static_cast<std::size_t>(n)))
                   ? -1
                   : n;
    });
}

bool os_copy_range_by_blocks(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                             std::uint64_t count, const progress_callback& progress) {
    std::array<char, 1 << 17> block;
    std::uint64_t moved = 0;
    return copy_loop(
        count, block.size(), progress, moved, [&](std::size_t size, std::uint64_t done) {
            // Both offsets advance by done, the bytes already moved, because positioned calls
            // never move the descriptors' own offsets.
            long n = os_read_at(in, block.data(), size, in_offset + done);
            return n > 0 && !os_write_all_at(
                                out, std::string_view(block.data(), static_cast<std::size_t>(n)),
                                out_offset + done)
                       ? -1
                       : n;
        });
}

// Returns the index just past the last separator, or 0 when there is none: "dir/file" gives 4 and
// "file" gives 0.
std::size_t name_start_of(std::string_view path) {
    // On Windows also after the colon of a drive ("C:name").
    std::size_t separator = path.find_last_of(os_backslash_separates ? "/\\:" : "/");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace quorlin
