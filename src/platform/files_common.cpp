// The file calls that are built on the others alone, the same everywhere.
#include <array>
#include <cerrno>

#include "files.h"

namespace quorlin {

bool os_copy_by_blocks(int in, int out, std::uint64_t count, const progress_callback& progress) {
    std::array<char, 1 << 17> block;
    std::uint64_t left = count;
    while (left > 0) {
        std::size_t want = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        long n = os_read(in, block.data(), want);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            if (count == copy_to_end) {
                return true;
            }
            errno = EIO;
            return false;
        }
        if (!os_write_all(out, std::string_view(block.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
        if (progress) {
            progress(static_cast<std::uint64_t>(n));
        }
        if (count != copy_to_end) {
            left -= static_cast<std::uint64_t>(n);
        }
    }
    return true;
}

bool os_copy_range_by_blocks(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                             std::uint64_t count, const progress_callback& progress) {
    std::array<char, 1 << 17> block;
    while (count > 0) {
        std::size_t want = count < block.size() ? static_cast<std::size_t>(count) : block.size();
        long n = os_read_at(in, block.data(), want, in_offset);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        std::size_t got = static_cast<std::size_t>(n);
        if (!os_write_all_at(out, std::string_view(block.data(), got), out_offset)) {
            return false;
        }
        if (progress) {
            progress(got);
        }
        in_offset += got;
        out_offset += got;
        count -= got;
    }
    return true;
}

std::size_t name_start_of(std::string_view path) {
    // On Windows also after the colon of a drive ("C:name").
    std::size_t separator = path.find_last_of(os_backslash_separates ? "/\\:" : "/");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace quorlin
