#include "block_source.h"

#include <cerrno>
#include <cstring>

#include "files.h"
#include "line_scanner.h"

namespace quorlin {

namespace {

// Room in the buffer for the unread bytes carried in front of a new block.
constexpr std::size_t carry_room = 1024;
// The scanner asks for a new window with fewer than line_lookahead bytes
// left unread, and all of them are carried.
static_assert(carry_room >= line_lookahead);

}  // namespace

block_source::block_source(int fd, reading how) : fd_(fd), how_(how) {}

block_source::~block_source() {
    unmap();
}

void block_source::unmap() {
    if (mapped_length_ == 0) {
        return;
    }
    os_unmap(current_.data, mapped_length_);
    mapped_length_ = 0;
}

bool block_source::intact() {
    if (mapped_length_ == 0 || os_view_intact(current_.data)) {
        return true;
    }
    // Lost pages mean the file got shorter, unless the disk failed to read
    // them, which the same signal reports.
    std::uint64_t size = 0;
    shrank_ = os_size(fd_, size) && size < current_.offset + current_.size;
    if (!shrank_) {
        errno = EIO;
    }
    return false;
}

bool block_source::next_window(std::uint64_t from, std::size_t want, byte_window& window) {
    if (mode_ == mode::undecided) {
        bool regular = false;
        if (how_ == reading::mapped_where_possible && chosen_reading.maps &&
            !os_is_regular(fd_, regular)) {
            return false;
        }
        mode_ = regular ? mode::mapped : mode::buffered;
    }
    bool moved =
        mode_ == mode::mapped ? next_mapped(from, window) : next_buffered(from, want, window);
    current_ = window;
    return moved;
}

// A mapped file is read from its start; the window starts at the
// granularity boundary at or before `from`.
bool block_source::next_mapped(std::uint64_t from, byte_window& window) {
    if (!intact()) {
        return false;
    }
    std::uint64_t size = 0;
    if (!os_size(fd_, size)) {
        return false;
    }
    if (from > size) {
        shrank_ = true;
        return false;
    }
    unmap();
    std::uint64_t base = from - from % os_map_granularity();
    std::uint64_t left = size - base;
    std::size_t length = left < window_size ? static_cast<std::size_t>(left) : window_size;
    static const char nothing = 0;
    window = {&nothing, 0, base, true};
    if (length > 0) {
        if (!os_map(fd_, base, length, chosen_reading.populate, window.data)) {
            return false;
        }
        mapped_length_ = length;
    }
    window.size = length;
    window.last = base + length == size;
    return true;
}

// Anything else is read from where its descriptor stands, into the buffer:
// the unread bytes go to its front and a block is read behind them.
bool block_source::next_buffered(std::uint64_t from, std::size_t want, byte_window& window) {
    if (!buffer_) {
        buffer_ = std::make_unique<char[]>(carry_room + block_size);
        current_ = {buffer_.get(), 0, 0, false};
    }
    char* buffer = buffer_.get();
    std::size_t keep = static_cast<std::size_t>(current_.offset + current_.size - from);
    if (keep > carry_room) {
        errno = EINVAL;  // the scanner refills with less than a line left
        return false;
    }
    std::memmove(buffer, current_.data + current_.size - keep, keep);
    window = {buffer, keep, from, false};
    while (window.size < want) {
        long n = os_read(fd_, buffer + window.size, carry_room + block_size - window.size);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            window.last = true;
            break;
        }
        window.size += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace quorlin
