// Reads a folder or message file as lines, the one way every command reads
// mail, and tells separator, header and empty lines from the rest.
//
// A line ends after LF, or after 510 characters, or at the end of the file.
// CR LF counts as one character, so a line may hold 511 bytes when it ends in
// CR LF; a lone CR and every other byte (NUL, Ctrl-Z) are ordinary. A text
// line longer than the limit comes out as several lines, each numbered; only
// the first of them begins a text line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlin {

struct read_ahead;

inline constexpr std::size_t line_limit = 510;  // characters in one line
inline constexpr std::size_t token_limit = 31;  // characters in a first token

// A separator line begins a text line with exactly these five bytes, as
// every mbox reader splits; header lines are known by their first word
// ("From:", "Subject:", in any case).
inline constexpr std::string_view separator_prefix = "From ";

// `empty`: a line that begins a text line and holds only its LF or CR LF.
enum class line_kind { other, separator, sender, subject, empty };

enum class scan_status { line, end, error };

// Reads in large blocks into a fixed buffer; memory does not depend on the
// file. Lines handed out point into the buffer and stay valid until the next
// call. Not copyable: it owns no descriptor but holds its read position.
struct line_scanner {
    static constexpr std::size_t block_size = 1 << 17;
    // Room for a carried-over partial line in front of a fresh block.
    static constexpr std::size_t carry_room = 1024;

    explicit line_scanner(int descriptor) : fd(descriptor) {}
    line_scanner(const line_scanner&) = delete;
    line_scanner& operator=(const line_scanner&) = delete;

    int fd;
    std::size_t begin = 0;  // first unread byte in data
    std::size_t end = 0;    // one past the last byte read
    bool at_eof = false;
    int error = 0;  // errno of a failed read
    std::uint32_t line_number = 0;
    // Whether the line last handed out by read_line begins a text line, and
    // whether the next one will (the line before it ended in LF).
    bool line_begins_text = false;
    bool next_begins_text = true;
    // The offset of data[0] in the input, modulo 2^64 (it may lie before the
    // input's start while a block read ahead carries room in front).
    std::uint64_t data_offset = 0;
    // Where the LFs are in one 64-byte chunk of the buffer, so that a chunk
    // is searched once however many short lines it holds.
    std::size_t mask_chunk = 0;
    std::uint64_t mask = 0;
    bool mask_valid = false;
    // Blocks from another thread, when one reads ahead; `held` is the block
    // being scanned, handed back when the next one is taken.
    read_ahead* ahead = nullptr;
    char* held = nullptr;
    alignas(64) std::array<char, block_size + carry_room> buffer{};
    // The bytes being scanned: the own buffer, or the block held.
    char* data = buffer.data();
};

// Bit i set where chunk[i] is an LF, for the 64 bytes at chunk.
inline std::uint64_t lf_bits(const char* chunk) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const auto* at = reinterpret_cast<const __m128i*>(chunk);
    auto bits_of = [&](int i) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(at + i), lf))));
    };
    return bits_of(0) | bits_of(1) << 16 | bits_of(2) << 32 | bits_of(3) << 48;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        bits |= static_cast<std::uint64_t>(chunk[i] == '\n') << i;
    }
    return bits;
#endif
}

// The slow path of read_line: refills the buffer, and ends lines at the
// end of the file.
scan_status read_line_refilling(line_scanner& scanner, std::string_view& line);

// Enough bytes to decide where a line ends without a refill: the limit, a
// CR LF pair's LF, and one more.
inline constexpr std::size_t line_lookahead = line_limit + 2;

// Whether an LF `at` bytes after a line's start ends that line: within the
// limit, or one past it when CR LF makes the pair a single character.
inline bool lf_ends_line(const char* line_start, std::size_t at) {
    return at < line_limit || (at == line_limit && line_start[at - 1] == '\r');
}

// The LFs at or after `from` in the 64-byte chunk at `chunk`, from the
// scanner's saved mask where it describes that chunk.
inline std::uint64_t lf_mask_from(const line_scanner& s, std::size_t chunk, std::size_t from) {
    std::uint64_t bits = s.mask_valid && s.mask_chunk == chunk ? s.mask : lf_bits(s.data + chunk);
    return bits & (~std::uint64_t{0} << (from - chunk));
}

// Where the line starting at `start` ends (the next line's start), given
// the LFs at or after start in the chunk at `chunk`; moves chunk and found on
// so they describe the LFs at or after the returned position. At least the
// limit and two more bytes must have been read after start.
inline std::size_t advance_line(const char* data, std::size_t start, std::size_t& chunk,
                                std::uint64_t& found) {
    const std::size_t window_end = start + line_limit + 1;  // an LF must lie before it
    while (found == 0 && chunk + 64 < window_end) {
        chunk += 64;
        found = lf_bits(data + chunk);
    }
    std::size_t at =
        found != 0 ? chunk + static_cast<std::size_t>(std::countr_zero(found)) : window_end;
    if (lf_ends_line(data + start, at - start)) {
        // Where the LF was the chunk's last byte, found is now empty and the
        // next search moves on to the next chunk.
        found &= found - 1;
        return at + 1;
    }
    // Longer than the limit: cut after 510 characters; the LF found (if
    // any) lies at or after the cut.
    std::size_t cut = start + line_limit;
    if (cut - chunk >= 64) {
        chunk = cut & ~std::size_t{63};
        found = lf_bits(data + chunk) & (~std::uint64_t{0} << (cut - chunk));
    }
    return cut;
}

// Hands out the next line with its line end (if it had one) and counts it.
// `error` leaves the failing read's errno in scanner.error; it is never
// taken as the end of input.
inline scan_status read_line(line_scanner& s, std::string_view& line) {
    // Most lines end well inside the buffer: find the LF and go.
    if (s.end - s.begin >= line_lookahead) [[likely]] {
        std::size_t chunk = s.begin & ~std::size_t{63};
        std::uint64_t found = lf_mask_from(s, chunk, s.begin);
        std::size_t next = advance_line(s.data, s.begin, chunk, found);
        line = std::string_view(s.data + s.begin, next - s.begin);
        s.begin = next;
        ++s.line_number;
        s.line_begins_text = s.next_begins_text;
        s.next_begins_text = s.data[next - 1] == '\n';
        s.mask_chunk = chunk;
        s.mask = found;
        s.mask_valid = true;
        return scan_status::line;
    }
    return read_line_refilling(s, line);
}

// A set of first bytes: the lines a pass must stop before.
using first_bytes = std::array<bool, 256>;

constexpr first_bytes first_bytes_of(std::string_view bytes) {
    first_bytes set{};
    for (char c : bytes) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

// Lines that can matter in a header section: a separator, a sender or subject
// header (white space may come first), an empty line (LF or CR LF).
inline constexpr first_bytes header_section_candidates = first_bytes_of(" \t\n\v\f\rfFsS");
// Lines that can matter in a body: only a separator.
inline constexpr first_bytes separator_candidates = first_bytes_of("F");
inline constexpr first_bytes no_candidates{};

// Passes over up to `count` lines without handing them out, counting them,
// and stops before a line whose first byte is in `stop_before`. It also
// stops early where the buffer needs a refill, so callers go on with
// read_line. Returns the lines passed; their bytes were the `passed` bytes
// before unread_bytes().
std::uint32_t pass_lines(line_scanner& scanner, std::uint32_t count,
                         const first_bytes& stop_before);

// The bytes read from the file but not yet handed out; after them the
// descriptor continues where the scanner stopped, unless it reads ahead.
std::string_view unread_bytes(const line_scanner& scanner);

// The input offset of the next line to be handed out, counted from where
// the scanner started reading.
inline std::uint64_t next_line_offset(const line_scanner& scanner) {
    return scanner.data_offset + scanner.begin;
}

// The line without its line end: LF, or CR LF whole.
std::string_view strip_newline(std::string_view line);

// The part of a line that names and tokens see: up to its first NUL byte.
std::string_view text_of(std::string_view line);

// The first white-space-delimited word of the line's text, at most 31
// characters, uppercased, in `token`; empty when the line has none.
std::string_view first_token(std::string_view line, std::array<char, token_limit + 1>& token);

// The header keyword of the line's first word: sender, subject or other.
line_kind classify_first_word(std::string_view line);

// What the line is; `begins_text` says whether it begins a text line (see
// line_scanner::line_begins_text).
inline line_kind classify_line(std::string_view line, bool begins_text) {
    if (line.empty()) {
        return line_kind::other;
    }
    if (begins_text) {
        if (line.starts_with(separator_prefix)) {
            return line_kind::separator;
        }
        if (line == "\n" || line == "\r\n") {
            return line_kind::empty;
        }
    }
    // Most lines are ruled out by their first byte.
    if (!header_section_candidates[static_cast<unsigned char>(line[0])]) {
        return line_kind::other;
    }
    return classify_first_word(line);
}

// Hands out the next line that can matter to a pass over messages, with its
// kind, counting the ones passed over: in a header section, a separator, a
// header or an empty line; in a body, only a separator.
inline scan_status read_line_that_matters(line_scanner& scanner, bool in_header,
                                          std::string_view& line, line_kind& kind) {
    pass_lines(scanner, UINT32_MAX, in_header ? header_section_candidates : separator_candidates);
    scan_status status = read_line(scanner, line);
    if (status == scan_status::line) {
        kind = classify_line(line, scanner.line_begins_text);
    }
    return status;
}

}  // namespace quorlin
