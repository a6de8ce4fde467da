// Reads a folder or message file as lines, the one way every command reads
// mail, and tells separator, header and empty lines from the rest.
//
// A line ends after LF, or after 510 characters, or at the end of the file.
// CR LF counts as one character, so a line may hold 511 bytes when it ends in
// CR LF; a lone CR and every other byte (NUL, Ctrl-Z) are ordinary. A text
// line longer than the limit comes out as several lines, each numbered; only
// the first of them begins a text line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "block_source.h"
#include "byte_search.h"
#include "files.h"

namespace quorlin {

inline constexpr std::size_t line_limit = 510;  // characters in one line
inline constexpr std::size_t token_limit = 31;  // characters of a date word kept

// A separator line begins a text line with exactly these five bytes, as
// every mbox reader splits; header lines are known by their first word
// ("From:", "Subject:", in any case).
inline constexpr std::string_view separator_prefix = "From ";

// The byte the bulk passes look for after each LF: no line that does not
// begin with it can be a separator.
inline constexpr char separator_first_byte = separator_prefix[0];

// `empty`: a line that begins a text line and holds only its LF or CR LF.
// `date`: a line whose first word is "Date:", which dates a message.
enum class line_kind { other, separator, sender, subject, empty, date };

enum class scan_status { line, end, error };

// Enough bytes to decide where a line ends without a refill: the limit, a
// CR LF pair's LF, and one more.
inline constexpr std::size_t line_lookahead = line_limit + 2;

// Where a line ends, for read_line and the bulk passes alike: at an LF
// within the limit, or one past it when CR LF makes the pair a single
// character; failing that, after line_limit bytes, as a piece, or at the end
// of the input.
//
// Whether an LF `at` bytes after a line's start ends that line.
inline bool lf_ends_line(const char* line_start, std::size_t at) {
    return at < line_limit || (at == line_limit && line_start[at - 1] == '\r');
}

// Whether the line that starts at `start`, with no LF that ends it before
// `seen`, ends as a piece: more than line_limit bytes are known then, so the
// byte after the limit is not the LF of a CR LF pair that would end it.
inline bool ends_as_piece(std::size_t start, std::size_t seen) {
    return seen - start > line_limit;
}

// Where the piece of a line that starts at `start` ends, and the next
// piece starts.
inline std::size_t piece_end(std::size_t start) {
    return start + line_limit;
}

// Hands out the lines of a folder or message file in order, numbered from 1.
// Lines point into the source's window and stay valid until the next call.
// A body, where only a separator matters, is passed over in bulk: its lines
// are counted from the line ends alone.
class line_scanner {
  public:
    explicit line_scanner(int fd, reading how = reading::mapped_where_possible)
        : source_(fd, how) {}
    line_scanner(const line_scanner&) = delete;
    line_scanner& operator=(const line_scanner&) = delete;

    // The next line with its line end (if it had one), counted. `error`
    // leaves the failure in error() or shrank(); it is never taken as the
    // end of input.
    scan_status read_line(std::string_view& line);
    // Passes over `count` lines, counting them: `end` when the input ends
    // first.
    scan_status skip_lines(std::uint32_t count);
    // The next line of a header section, with its kind.
    scan_status read_header_line(std::string_view& line, line_kind& kind);
    // The next line of a header section whose kind is not `other`, passing
    // the lines before it in bulk: for readers that only the separator,
    // sender, subject, date and empty lines concern.
    scan_status read_header_line_of_note(std::string_view& line, line_kind& kind);
    // Passes over a body, counting its lines, up to the next separator
    // line, which it hands out: `end` when the input ends first.
    scan_status skip_to_separator(std::string_view& line);
    // Whether every line handed out held the input's bytes: a mapped file
    // that shrank under the scanner fails here, with shrank() set.
    bool confirm_bytes();
    // Tells `progress` of the bytes as they are reached.
    void report_progress_to(progress_callback progress) { progress_ = std::move(progress); }

    std::uint32_t line_number() const { return line_number_; }
    // Whether the line last handed out begins a text line, and whether the
    // next one will (the line before it ended in LF, or it is the first).
    bool line_begins_text() const { return line_begins_text_; }
    bool next_begins_text() const { return next_begins_text_; }
    // Where the next line starts, counted from where reading began.
    std::uint64_t next_line_offset() const { return window_offset_ + begin_; }
    // Why reading failed: the input got shorter under a mapped window (no
    // system call failed), or else the errno of the call that failed.
    bool shrank() const { return shrank_; }
    int error() const { return error_; }

  private:
    bool refill();
    void fail();
    std::size_t line_end(std::size_t start) const;
    std::uint32_t pass_text_lines(std::uint32_t most, bool stop_at_separator);
    template <typename BitCount>
    std::uint32_t pass_text_lines_counting(std::uint32_t most, bool stop_at_separator,
                                           BitCount count_bits);
#if QUORLIN_POPCNT_AT_RUN_TIME
    std::uint32_t pass_text_lines_with_popcnt(std::uint32_t most, bool stop_at_separator);
#endif
    std::uint32_t pass_text_lines_one_by_one(std::size_t& text_start, std::size_t chunk,
                                             std::uint64_t lfs, std::uint32_t most,
                                             bool stop_at_separator, bool& stopped) const;
    void pass_plain_header_lines();
    bool at_separator() const;

    block_source source_;
    progress_callback progress_;
    std::uint64_t reported_ = 0;  // bytes told to progress_
    const char* data_ = nullptr;
    std::size_t begin_ = 0;  // the next line's first byte in data_
    std::size_t end_ = 0;    // one past the window's last byte
    std::uint64_t window_offset_ = 0;
    bool at_eof_ = false;
    bool failed_ = false;
    bool shrank_ = false;
    int error_ = 0;
    std::uint32_t line_number_ = 0;
    bool line_begins_text_ = false;
    bool next_begins_text_ = true;
};

// Where the line starting at `start` ends (the next line's start): at least
// line_lookahead bytes must follow start, or all that is left of the input.
inline std::size_t line_scanner::line_end(std::size_t start) const {
    std::size_t available = end_ - start;
    // Most lines end within 64 bytes: one compare of the chunk finds the
    // LF without a call, and the search goes on after them. Such an LF is
    // within the limit, so it ends the line unasked.
    static_assert(chunk_size <= line_limit);
    std::size_t searched = 0;
    if (available >= chunk_size) {
        std::uint64_t lfs = byte_bits(data_ + start, '\n');
        if (lfs != 0) {
            return start + static_cast<std::size_t>(std::countr_zero(lfs)) + 1;
        }
        searched = chunk_size;
    }
    std::size_t search = available < line_limit + 1 ? available : line_limit + 1;
    const void* lf = std::memchr(data_ + start + searched, '\n', search - searched);
    if (lf != nullptr) {
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - (data_ + start));
        if (lf_ends_line(data_ + start, at)) {
            return start + at + 1;
        }
    }
    // No LF ends the line: any one past the limit does not.
    return ends_as_piece(start, end_) ? piece_end(start) : end_;
}

inline scan_status line_scanner::read_line(std::string_view& line) {
    if (end_ - begin_ < line_lookahead && !refill()) {
        return scan_status::error;
    }
    if (begin_ == end_) {
        return confirm_bytes() ? scan_status::end : scan_status::error;
    }
    std::size_t next = line_end(begin_);
    line = std::string_view(data_ + begin_, next - begin_);
    begin_ = next;
    ++line_number_;
    line_begins_text_ = next_begins_text_;
    next_begins_text_ = line.back() == '\n';
    return scan_status::line;
}

// The line without its line end: LF, or CR LF whole.
std::string_view strip_newline(std::string_view line);

// The part of a line that names and tokens see: up to its first NUL byte.
std::string_view text_of(std::string_view line);

// The header keyword of the line's first word: sender, subject, date or
// other.
line_kind classify_first_word(std::string_view line);

// Whether the line is a separator line; `begins_text` says whether it
// begins a text line (see line_scanner::line_begins_text).
//
// The bulk passes do not call this for every line: they first pick the
// line starts that hold separator_first_byte, and may_be_of_note in
// line_scanner.cpp picks header lines by their first bytes. Each of those
// filters must let through every line this accepts, so a looser rule here
// has to loosen them with it, or the passes will step over separators.
inline bool is_separator_line(std::string_view line, bool begins_text) {
    return begins_text && line.starts_with(separator_prefix);
}

// What the line is; `begins_text` as above.
inline line_kind classify_line(std::string_view line, bool begins_text) {
    if (line.empty()) {
        return line_kind::other;
    }
    if (begins_text) {
        if (is_separator_line(line, begins_text)) {
            return line_kind::separator;
        }
        if (line == "\n" || line == "\r\n") {
            return line_kind::empty;
        }
    }
    return classify_first_word(line);
}

}  // namespace quorlin
