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

// Whether the next line is a separator line: the rest of the window stands
// for it, as only its first bytes are looked at.
bool line_scanner::at_separator() const {
    return is_separator_line(std::string_view(data_ + begin_, end_ - begin_), next_begins_text_);
}

// A pass looks at the line that starts after a chunk's last byte while it
// passes that chunk, and goes on only while the chunk after it is in the
// window whole: the first bytes of that line that it reads must fit in one
// chunk.
static_assert(separator_prefix.size() <= chunk_size);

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
        if (stop_at_separator &&
            is_separator_line(std::string_view(data + text_start, separator_prefix.size()), true)) {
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
// and a separator can only start right after one of its LFs, at
// separator_first_byte.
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
            // Line starts after an LF that hold a separator's first byte;
            // the start after the chunk's last byte is the next chunk's
            // first.
            bool candidates =
                stop_at_separator &&
                (((lfs << 1) & byte_bits(data + chunk, separator_first_byte)) != 0 ||
                 ((lfs >> 63) != 0 && data[chunk + chunk_size] == separator_first_byte));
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
        if (ends_as_piece(text_start, chunk + chunk_size)) [[unlikely]] {
            while (!stopped && ends_as_piece(text_start, chunk + chunk_size)) {
                if (passed == most) {
                    stopped = true;
                    break;
                }
                ++passed;
                text_start = piece_end(text_start);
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

// The first words of the header lines that have a kind, in lower case with
// their colon.
constexpr std::string_view sender_keyword = "from:";
constexpr std::string_view subject_keyword = "subject:";
constexpr std::string_view date_keyword = "date:";

// Bytes that may begin a header line of a kind other than `other`: a
// separator's first byte, the first letter of a keyword in either case,
// the LF or CR of an empty line, and white space, which the first word may
// follow.
constexpr std::array<bool, 256> may_start_line_of_note = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b) {
        const char c = static_cast<char>(b);
        table[b] = is_space(static_cast<unsigned char>(b)) || c == separator_first_byte ||
                   fold_case(c) == sender_keyword[0] || fold_case(c) == subject_keyword[0] ||
                   fold_case(c) == date_keyword[0];
    }
    return table;
}();

// may_be_of_note skips at most this many blanks, then compares four bytes:
// it reads this many bytes of a line.
constexpr std::size_t most_blanks_skipped = 16;
constexpr std::size_t note_bytes_read = most_blanks_skipped + sizeof(std::uint32_t);
static_assert(note_bytes_read <= chunk_size);

// may_be_of_note compares a keyword's first four bytes, all letters, and
// lets a separator line through as one whose first word begins like "from:".
static_assert(sender_keyword.size() > 4 && subject_keyword.size() > 4 && date_keyword.size() > 4);
static_assert([] {
    for (std::size_t k = 0; k < 4; ++k) {
        if (fold_case(separator_prefix[k]) != sender_keyword[k]) {
            return false;
        }
    }
    return true;
}());

// Whether a header line starting at `line` (note_bytes_read bytes of it
// readable, even where its LF comes sooner) may be of a kind other than
// `other`: an empty line, or one whose first word, after up to 16 blanks,
// begins with the first four letters of a keyword in any case. It lets
// through lines that are not, which are then classified in full.
inline bool may_be_of_note(const char* line) {
    unsigned char c = static_cast<unsigned char>(line[0]);
    if (!may_start_line_of_note[c]) {
        return false;
    }
    if (c == ' ' || c == '\t') {
        std::size_t i = 1;
        while (i < most_blanks_skipped && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        line += i;
        c = static_cast<unsigned char>(line[0]);
        if (!may_start_line_of_note[c]) {
            return false;
        }
    }
    if (is_space(c)) {
        return true;  // an LF, a CR, other white space, or 16 blanks
    }
    const std::uint32_t word = fold_case_four(line);
    return word == fold_case_four(sender_keyword.data()) ||
           word == fold_case_four(subject_keyword.data()) ||
           word == fold_case_four(date_keyword.data());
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
        if (ends_as_piece(text_start, chunk + chunk_size)) [[unlikely]] {
            while (!stopped && ends_as_piece(text_start, chunk + chunk_size)) {
                ++passed;
                text_start = piece_end(text_start);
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
    // Whether the first word is `keyword`: its letters in any case, then
    // the colon as it is, since folding makes a colon of Ctrl-Z. The longest
    // keyword has 8 bytes, so the rest of a longer word is never read.
    auto is_keyword = [p, n](std::string_view keyword) {
        const std::size_t colon = keyword.size() - 1;
        if (n < keyword.size()) {
            return false;
        }
        // Unrolled: every header line of note comes here.
#pragma GCC unroll 8
        for (std::size_t k = 0; k < colon; ++k) {
            if (fold_case(p[k]) != keyword[k]) {
                return false;
            }
        }
        const std::size_t end = colon + 1;
        return p[colon] == ':' &&
               (end == n || p[end] == '\0' || is_space(static_cast<unsigned char>(p[end])));
    };
    if (is_keyword(sender_keyword)) {
        return line_kind::sender;
    }
    if (is_keyword(subject_keyword)) {
        return line_kind::subject;
    }
    if (is_keyword(date_keyword)) {
        return line_kind::date;
    }
    return line_kind::other;
}

}  // namespace quorlin
