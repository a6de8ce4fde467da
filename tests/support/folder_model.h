// The folder format worked out plainly, byte by byte and apart from the
// tool, so that tests check the tool against it: where lines and messages
// start, what each line is, how messages are numbered, the number a name
// carries and what an addition writes. Every black-box test and fuzz target
// that needs one of these rules takes it from here rather than working it
// out for itself. Free of any test framework and of the tool's own code, and
// plain standard C++, so it builds for every platform the tests run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin_test {

// A line ends after LF or after this many characters, CR LF counting as
// one, so a line ending in CR LF may hold one byte more.
inline constexpr std::size_t line_character_limit = 510;

// Where each line starts.
std::vector<std::size_t> line_starts(std::string_view bytes);

// Whether the line starting at `offset` begins a text line: it is the
// first, or the line before it ended in LF. The pieces after the first of a
// line cut at the limit do not.
bool begins_text_line(std::string_view bytes, std::size_t offset);

enum class line_kind {
    other,
    separator,  // "From " at the start of a text line
    sender,     // first word "From:", in any case
    subject,    // first word "Subject:", in any case
    empty,      // a text line holding only its LF or CR LF
    date,       // first word "Date:", in any case
};

// The line's first word, ASCII letters upper-cased: white space in front is
// skipped, and white space, a NUL or the end of the line ends it.
std::string first_word_upper(std::string_view line);

// What a line is, from its bytes and whether it begins a text line.
line_kind kind_of_line(std::string_view line, bool begins_text);

struct folder_line {
    std::size_t offset = 0;
    std::size_t size = 0;  // its line end included
    bool begins_text = false;
    line_kind kind = line_kind::other;
};
// Every line of the folder, in order; line n is element n - 1.
std::vector<folder_line> folder_lines(std::string_view bytes);

// A message runs from its separator line up to the next one or the end.
// Its header section is the separator line and the lines after it before
// the first empty line, the next separator line or the end.
struct numbered_message {
    std::uint32_t number = 0;  // its separator line's: the number its entry name carries
    std::size_t start = 0;     // its bytes in the folder
    std::size_t end = 0;
    std::uint32_t header_last = 0;   // the number of its header section's last line
    std::uint32_t sender_line = 0;   // the section's last sender line; 0 without one
    std::uint32_t subject_line = 0;  // the section's first subject line; 0 without one
};
std::vector<numbered_message> numbered_messages(std::string_view bytes);

std::string message_bytes(std::string_view folder, const numbered_message& message);
// The folder without the messages `gone` (in the folder's order, each once).
std::string without(std::string_view folder, const std::vector<numbered_message>& gone);

// The number a name carries, as the listing wrote it: the text before the
// first "!" (all of it without one), white space skipped, an optional sign,
// decimal digits taken modulo 2^32, a "-" negating them. None without a
// digit.
std::optional<std::uint32_t> number_in_name(std::string_view name);

// The bytes with ">" in front of every separator line: how a message
// without a separator line of its own is stored.
std::string with_separators_quoted(std::string_view bytes);

// The line ends an addition writes before the message, so that the folder
// ends with one empty line: none into an empty folder or after an empty
// last line, one after a last line with its line end, two after one
// without; CR LF where the folder's last line end is CR LF, LF after any
// other, `platform_end` where it has none.
std::string separating_line_ends(std::string_view folder, std::string_view platform_end);

}  // namespace quorlin_test
