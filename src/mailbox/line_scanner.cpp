#include "line_scanner.h"

#include <array>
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

// The lines of one chunk, LF by LF from `lfs` (the chunk's LFs still to
// pass), for when a chunk holds a line start that needs a look: a
// separator candidate, the `most`-th line, or a line that may be too long.
// Sets `stopped` where pass_text_lines must stop.
std::uint32_t line_scanner::pass_text_lines_one_by_one(std::size_t& text_start, std::size_t chunk,
                                                       std::uint64_t lfs, std::uint32_t most,
                                                       bool stop_at_separator,
                                                       bool& stopped) const {
    const char* const data = data_;
    std::uint32_t passed = 0;
    for (; lfs != 0; lfs &= lfs - 1) {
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
    return passed;
}

// Passes lines from begin_, which must start a text line, 64 bytes at a
// time: the lines are counted from where the LFs are, and a text line
// shorter than the limit is one line whatever it holds; a longer one is cut
// into pieces of the limit's length as it is passed. Stops before the
// `most`+1-th line, before a separator when asked, and a little before the
// window's end. Returns the lines passed; next_begins_text_ then says
// whether begin_ starts a text line or a piece of one.
//
// A chunk is passed whole, its LFs counted at once, unless a line in it
// needs a look: only the first of its lines can be longer than the limit,
// and a separator can only start right after one of its LFs at an "F".
std::uint32_t line_scanner::pass_text_lines(std::uint32_t most, bool stop_at_separator) {
#if QUORLIN_POPCNT_AT_RUN_TIME
    if (cpu_counts_bits()) {
        return pass_text_lines_with_popcnt(most, stop_at_separator);
    }
#endif
    return pass_text_lines_counting(most, stop_at_separator, bit_count);
}

#if QUORLIN_POPCNT_AT_RUN_TIME
// The same pass, built for CPUs that count bits in one instruction: the
// counting pass is inlined here, so all of it is.
__attribute__((target("popcnt"))) std::uint32_t line_scanner::pass_text_lines_with_popcnt(
    std::uint32_t most, bool stop_at_separator) {
    return pass_text_lines_counting(most, stop_at_separator, [](std::uint64_t bits) {
        return static_cast<unsigned>(__builtin_popcountll(bits));
    });
}
#endif

// The pass itself, with `count_bits` for the LFs of a chunk.
template <typename BitCount>
__attribute__((always_inline)) inline std::uint32_t line_scanner::pass_text_lines_counting(
    std::uint32_t most, bool stop_at_separator, BitCount count_bits) {
    // Locals, not members: byte loads may alias members, which would make
    // the compiler reload and store them for every chunk.
    const char* const data = data_;
    std::size_t text_start = begin_;
    std::size_t chunk = begin_ - begin_ % chunk_size;
    std::uint64_t ahead = ~std::uint64_t{0} << (begin_ - chunk);  // bits at or after begin_
    std::uint32_t passed = 0;
    bool stopped = false;
    bool at_text_start = true;  // text_start follows an LF, not a piece
    // A line that starts after a chunk's last byte needs its first five
    // bytes inside the window.
    while (!stopped && chunk + 2 * chunk_size <= end_) {
        prefetch(data + chunk + prefetch_distance);
        const std::uint64_t lfs = byte_bits(data + chunk, '\n') & ahead;
        if (lfs != 0) {
            const std::size_t first = chunk + static_cast<std::size_t>(std::countr_zero(lfs));
            const auto lines = static_cast<std::uint32_t>(count_bits(lfs));
            // Line starts after an LF that hold an "F"; the start after the
            // chunk's last byte is the next chunk's first.
            bool candidates =
                stop_at_separator && (((lfs << 1) & byte_bits(data + chunk, 'F')) != 0 ||
                                      ((lfs >> 63) != 0 && data[chunk + chunk_size] == 'F'));
            if (!candidates && most - passed >= lines &&
                lf_ends_line(data + text_start, first - text_start)) {
                passed += lines;
                text_start = chunk + chunk_size - static_cast<std::size_t>(std::countl_zero(lfs));
                at_text_start = true;
            } else {
                std::uint32_t n = pass_text_lines_one_by_one(text_start, chunk, lfs, most - passed,
                                                             stop_at_separator, stopped);
                passed += n;
                at_text_start = at_text_start || n != 0;
            }
        }
        // A line that reaches the limit with no LF yet ends there, as a
        // piece; what follows it begins no text line, so no separator.
        if (chunk + chunk_size - text_start > line_limit) [[unlikely]] {
            while (!stopped && chunk + chunk_size - text_start > line_limit) {
                if (passed == most) {
                    stopped = true;
                    break;
                }
                ++passed;
                text_start += line_limit;
                at_text_start = false;
            }
        }
        chunk += chunk_size;
        ahead = ~std::uint64_t{0};
    }
    begin_ = text_start;
    line_number_ += passed;
    next_begins_text_ = at_text_start;
    return passed;
}

namespace {

// Bytes that may begin a header line of a kind other than `other`: the "F"
// of a separator or "From:", the "S" of "Subject:", the "D" of "Date:",
// the LF or CR of an empty line, and white space, which the first word may
// follow.
constexpr std::array<bool, 256> may_start_line_of_note = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("FfSsDd \t\n\v\f\r")) {
        table[c] = true;
    }
    return table;
}();

// Four bytes as one number, for comparing them at once.
inline std::uint32_t four_bytes(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Whether a header line starting at `line` (20 bytes of it readable, LF
// included where it comes sooner) may be of a kind other than `other`: an
// empty line, or one whose first word, after up to 16 blanks, begins with
// "from", "subj" or "date" in any case. Setting bit 5 of each byte lowers the
// letters and may turn other bytes into them, which only lets through a
// line that is then classified in full.
inline bool may_be_of_note(const char* line) {
    unsigned char c = static_cast<unsigned char>(line[0]);
    if (!may_start_line_of_note[c]) {
        return false;
    }
    if (c == ' ' || c == '\t') {
        std::size_t i = 1;
        while (i < 16 && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        line += i;
        c = static_cast<unsigned char>(line[0]);
        if (!may_start_line_of_note[c]) {
            return false;
        }
    }
    if (c != 'F' && c != 'f' && c != 'S' && c != 's' && c != 'D' && c != 'd') {
        return true;  // an LF, a CR, other white space, or 16 blanks
    }
    constexpr std::uint32_t lower = 0x20202020;
    const std::uint32_t word = four_bytes(line) | lower;
    return word == (four_bytes("from") | lower) || word == (four_bytes("subj") | lower) ||
           word == (four_bytes("date") | lower);
}

}  // namespace

// Passes header lines from begin_, which must start a text line, that
// cannot be of a kind other than `other`, walking the LFs of each 64 bytes
// and cutting a line longer than the limit into pieces as pass_text_lines
// does: stops before a line or piece that may be, and a little before the
// window's end; next_begins_text_ then says which begin_ starts.
void line_scanner::pass_plain_header_lines() {
    const char* const data = data_;
    std::size_t text_start = begin_;
    if (end_ - begin_ < 2 * chunk_size || may_be_of_note(data + text_start)) {
        return;
    }
    std::size_t chunk = begin_ - begin_ % chunk_size;
    std::uint64_t ahead = ~std::uint64_t{0} << (begin_ - chunk);
    std::uint32_t passed = 0;
    bool stopped = false;
    bool at_text_start = true;
    while (!stopped && chunk + 2 * chunk_size <= end_) {
        prefetch(data + chunk + prefetch_distance);
        for (std::uint64_t lfs = byte_bits(data + chunk, '\n') & ahead; lfs != 0; lfs &= lfs - 1) {
            std::size_t lf = chunk + static_cast<std::size_t>(std::countr_zero(lfs));
            if (!lf_ends_line(data + text_start, lf - text_start)) {
                stopped = true;
                break;
            }
            ++passed;
            text_start = lf + 1;
            at_text_start = true;
            if (may_be_of_note(data + text_start)) {
                stopped = true;
                break;
            }
        }
        if (chunk + chunk_size - text_start > line_limit) [[unlikely]] {
            while (!stopped && chunk + chunk_size - text_start > line_limit) {
                ++passed;
                text_start += line_limit;
                at_text_start = false;
                stopped = may_be_of_note(data + text_start);
            }
        }
        chunk += chunk_size;
        ahead = ~std::uint64_t{0};
    }
    begin_ = text_start;
    line_number_ += passed;
    next_begins_text_ = at_text_start;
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

scan_status line_scanner::read_header_line_of_note(std::string_view& line, line_kind& kind) {
    for (;;) {
        if (next_begins_text_) {
            if (end_ - begin_ < line_lookahead && !refill()) {
                return scan_status::error;
            }
            pass_plain_header_lines();
        }
        scan_status status = read_header_line(line, kind);
        if (status != scan_status::line || kind != line_kind::other) {
            return status;
        }
    }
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
    if (n >= 5 && letter(0, 'd') && letter(1, 'a') && letter(2, 't') && letter(3, 'e') &&
        p[4] == ':' && word_ends_at(5)) {
        return line_kind::date;
    }
    return line_kind::other;
}

}  // namespace quorlin
