#include "line_scanner.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "byte_search.h"
#include "characters.h"

namespace quorlin {

void line_scanner::fail() {
    failed_ = true;
    shrank_ = source_.shrank();
    error_ = shrank_ ? 0 : errno;
}

bool line_scanner::refill() {
    if (failed_) {
        return false;
    }
    if (at_eof_) {
        return true;
    }
    byte_window window;
    if (!source_.next_window(window_offset_ + begin_, line_lookahead, window)) {
        fail();
        return false;
    }
    begin_ = static_cast<std::size_t>(window_offset_ + begin_ - window.offset);
    data_ = window.data;
    end_ = window.size;
    window_offset_ = window.offset;
    at_eof_ = window.last;
    if (progress_ && window.offset + window.size > reported_) {
        progress_(window.offset + window.size - reported_);
        reported_ = window.offset + window.size;
    }
    return true;
}

bool line_scanner::confirm_bytes() {
    if (!failed_ && !source_.intact()) {
        fail();
    }
    return !failed_;
}

bool line_scanner::at_separator() const {
    return std::string_view(data_ + begin_, end_ - begin_).starts_with(separator_prefix);
}

// Passes whole text lines from begin_, which must start one, 64 bytes at a
// time: the lines are counted from where the LFs are, and a text line
// shorter than the limit is one line whatever it holds. Stops before a text
// line longer than the limit (one line at a time is the way through it),
// before the `most`+1-th line, before a separator when asked, and a little
// before the window's end. Returns the lines passed; begin_ then starts a
// text line.
std::uint32_t line_scanner::pass_text_lines(std::uint32_t most, bool stop_at_separator) {
    // Locals, not members: byte loads may alias members, which would make
    // the compiler reload and store them for every chunk.
    const char* const data = data_;
    std::size_t text_start = begin_;
    std::size_t chunk = begin_ - begin_ % chunk_size;
    std::uint64_t ahead = ~std::uint64_t{0} << (begin_ - chunk);  // bits at or after begin_
    std::uint32_t passed = 0;
    bool stopped = false;
    // A line that starts after a chunk's last byte needs its first five
    // bytes inside the window.
    while (!stopped && chunk + 2 * chunk_size <= end_) {
        prefetch(data + chunk + prefetch_distance);
        for (std::uint64_t lfs = byte_bits(data + chunk, '\n') & ahead; lfs != 0; lfs &= lfs - 1) {
            std::size_t lf = chunk + static_cast<std::size_t>(std::countr_zero(lfs));
            // Enough lines, or a text line longer than the limit.
            if (passed == most || !lf_ends_line(data + text_start, lf - text_start)) {
                stopped = true;
                break;
            }
            ++passed;
            text_start = lf + 1;
            if (stop_at_separator && data[text_start] == 'F' &&
                std::string_view(data + text_start, separator_prefix.size()) == separator_prefix) {
                stopped = true;
                break;
            }
        }
        // A text line that reaches the limit with no LF yet is longer.
        stopped = stopped || chunk + chunk_size - text_start > line_limit;
        chunk += chunk_size;
        ahead = ~std::uint64_t{0};
    }
    begin_ = text_start;
    line_number_ += passed;
    return passed;
}

scan_status line_scanner::skip_lines(std::uint32_t count) {
    std::string_view line;
    while (count > 0) {
        if (end_ - begin_ < line_lookahead && !refill()) {
            return scan_status::error;
        }
        if (next_begins_text_ && begin_ != end_) {
            count -= pass_text_lines(count, false);
            if (count == 0) {
                break;
            }
        }
        // A piece of a long line, or the last lines of a window: one by one.
        scan_status status = read_line(line);
        if (status != scan_status::line) {
            return status;
        }
        --count;
    }
    return scan_status::line;
}

scan_status line_scanner::read_header_line(std::string_view& line, line_kind& kind) {
    scan_status status = read_line(line);
    if (status == scan_status::line) {
        kind = classify_line(line, line_begins_text_);
    }
    return status;
}

scan_status line_scanner::skip_to_separator(std::string_view& line) {
    for (;;) {
        if (next_begins_text_) {
            if (end_ - begin_ < line_lookahead && !refill()) {
                return scan_status::error;
            }
            if (begin_ != end_ && !at_separator()) {
                pass_text_lines(UINT32_MAX, true);
            }
        }
        scan_status status = read_line(line);
        if (status != scan_status::line || is_separator_line(line, line_begins_text_)) {
            return status;
        }
    }
}

std::string_view strip_newline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

std::string_view text_of(std::string_view line) {
    const void* nul = std::memchr(line.data(), '\0', line.size());
    if (nul == nullptr) {
        return line;
    }
    return line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
}

line_kind classify_first_word(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    const char* p = line.data() + i;
    const std::size_t n = line.size() - i;
    // Whether the first word ends after k bytes; the longest keyword has 8,
    // so the rest of a longer word is never read.
    auto word_ends_at = [p, n](std::size_t k) {
        return k == n || p[k] == '\0' || is_space(static_cast<unsigned char>(p[k]));
    };
    // Setting bit 5 lowers an ASCII letter and maps no other byte onto one.
    auto letter = [p](std::size_t k, char lower) { return (p[k] | 0x20) == lower; };
    if (n >= 5 && letter(0, 'f') && letter(1, 'r') && letter(2, 'o') && letter(3, 'm') &&
        p[4] == ':' && word_ends_at(5)) {
        return line_kind::sender;
    }
    if (n >= 8 && letter(0, 's') && letter(1, 'u') && letter(2, 'b') && letter(3, 'j') &&
        letter(4, 'e') && letter(5, 'c') && letter(6, 't') && p[7] == ':' && word_ends_at(8)) {
        return line_kind::subject;
    }
    return line_kind::other;
}

}  // namespace quorlin
