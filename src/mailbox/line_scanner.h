// Reads a folder or message file as lines, the one way every command reads
// mail, and recognises the three keywords by a line's first word.
//
// A line ends after LF, or after 510 characters, or at the end of the file.
// CR LF counts as one character, so a line may hold 511 bytes when it ends in
// CR LF; a lone CR and every other byte (NUL, Ctrl-Z) are ordinary. A text
// line longer than the limit comes out as several lines, each numbered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorlin {

inline constexpr std::size_t line_limit = 510;  // characters in one line
inline constexpr std::size_t token_limit = 31;  // characters in a first token

inline constexpr std::string_view keyword_separator = "FROM";
inline constexpr std::string_view keyword_sender = "FROM:";
inline constexpr std::string_view keyword_subject = "SUBJECT:";

enum class keyword { none, separator, sender, subject };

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
    std::size_t begin = 0;  // first unread byte in buffer
    std::size_t end = 0;    // one past the last byte read
    bool at_eof = false;
    int error = 0;  // errno of a failed read
    std::uint32_t line_number = 0;
    std::array<char, block_size + carry_room> buffer;
};

// Hands out the next line with its line end (if it had one) and counts it.
// `error` leaves the failing read's errno in scanner.error; it is never
// taken as the end of input.
scan_status read_line(line_scanner& scanner, std::string_view& line);

// The bytes read from the file but not yet handed out; after them the
// descriptor continues where the scanner stopped.
std::string_view unread_bytes(const line_scanner& scanner);

// The line without its line end: LF, or CR LF whole.
std::string_view strip_newline(std::string_view line);

// The part of a line that names and tokens see: up to its first NUL byte.
std::string_view text_of(std::string_view line);

inline bool is_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline char upcase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first white-space-delimited word of the line's text, at most 31
// characters, uppercased, in `token`; empty when the line has none.
std::string_view first_token(std::string_view line, std::array<char, token_limit + 1>& token);

// Which keyword the line's first token equals, byte for byte.
keyword classify_line(std::string_view line);

}  // namespace quorlin
