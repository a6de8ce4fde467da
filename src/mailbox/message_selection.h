// Turns an entry's file name back into the line number the listing wrote
// into it, and finds the messages that start at such numbers.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "line_scanner.h"

namespace quorlin {

// Reads the number at the start of the text before the first "!" (all of
// the name when it has none) as "%lu" does: leading white space, one
// optional sign, decimal digits; built modulo 2^32, a "-" negating it.
// False when no digit was read.
bool parse_message_number(std::string_view entry_name, std::uint32_t& number);

// Where a message lies in the input: from its separator line up to the
// next separator line or the end of the input.
struct message_span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool ends_with_lf = true;  // its last byte is an LF
};

// The messages a pass picks out: those whose separator line has one of
// `numbers` (ascending, each once), and with `every_message` all the others
// as well.
struct message_choice {
    std::span<const std::uint32_t> numbers;
    bool every_message = false;
};

// What select_messages hands the messages to. Every member is required, so
// that a misspelt one fails to build rather than falling back to a default.
template <typename Visitor>
concept message_visitor = requires(Visitor& visitor, line_kind kind, std::string_view line,
                                   std::uint32_t number, const message_span& span, bool wanted) {
    { visitor.header(kind, line, number) } -> std::same_as<void>;
    { visitor.found(number, span, number, wanted) } -> std::same_as<void>;
    { visitor.missing(number) } -> std::same_as<void>;
    { visitor.other_lines_wanted() } -> std::same_as<bool>;
};

// Reads the input from its start, once, and hands each picked message to
// `visitor`, in order:
//   visitor.header(kind, line, line_number)  its separator line, then each
//       line of its header section (up to and including the first empty
//       line, or up to the next separator line or the end of the input);
//   visitor.found(number, span, last_line, wanted)  once its end is known:
//       `number` is its separator line's, `last_line` the number of its
//       last line, `wanted` whether `number` is one of the numbers;
//   visitor.missing(n)  for each of the numbers at which no message starts
//       (line n does not exist, or is not a separator line).
//   visitor.other_lines_wanted()  whether to be handed the header lines of
//       kind `other` now: a visitor that says no has them passed in bulk,
//       which is most of a header section's lines.
// Without `every_message` it stops once the last number is settled, and
// passes over the lines between them in bulk. False on a read failure
// (the scanner's shrank() or error() says which), also where a mapped file shrank
// under the lines handed out.
template <message_visitor Visitor>
bool select_messages(line_scanner& scanner, const message_choice& choice, Visitor& visitor) {
    const std::uint32_t* next = choice.numbers.data();
    const std::uint32_t* const last = next + choice.numbers.size();
    std::string_view line;
    line_kind kind = line_kind::other;
    scan_status status = scan_status::line;
    bool at_separator = false;  // `line` is a separator line not yet taken
    for (;;) {
        if (!at_separator) {
            if (choice.every_message) {
                status = scanner.skip_to_separator(line);
            } else {
                while (next != last && *next <= scanner.line_number()) {
                    visitor.missing(*next++);
                }
                if (next == last) {
                    break;
                }
                // Straight to the wanted line: only whether it is a
                // separator line matters.
                status = scanner.skip_lines(*next - 1 - scanner.line_number());
                if (status == scan_status::line) {
                    status = scanner.read_line(line);
                }
                if (status == scan_status::line &&
                    !is_separator_line(line, scanner.line_begins_text())) {
                    visitor.missing(*next++);
                    continue;
                }
            }
            if (status == scan_status::error) {
                return false;
            }
            if (status == scan_status::end) {
                break;
            }
        }
        at_separator = false;
        const std::uint32_t number = scanner.line_number();
        while (next != last && *next < number) {
            visitor.missing(*next++);
        }
        const bool wanted = next != last && *next == number;
        if (wanted) {
            ++next;
        } else if (!choice.every_message) {
            continue;
        }
        message_span span;
        span.start = scanner.next_line_offset() - line.size();
        visitor.header(line_kind::separator, line, number);
        // Its header section, then the body up to the next separator.
        for (;;) {
            status = visitor.other_lines_wanted() ? scanner.read_header_line(line, kind)
                                                  : scanner.read_header_line_of_note(line, kind);
            if (status != scan_status::line || kind == line_kind::separator) {
                break;
            }
            visitor.header(kind, line, scanner.line_number());
            if (kind == line_kind::empty) {
                status = scanner.skip_to_separator(line);
                break;
            }
        }
        if (status == scan_status::error) {
            return false;
        }
        span.end = scanner.next_line_offset();
        span.ends_with_lf = scanner.next_begins_text();
        std::uint32_t last_line = scanner.line_number();
        if (status == scan_status::line) {
            // A separator begins a text line: the line before it ended in LF.
            span.end -= line.size();
            span.ends_with_lf = true;
            --last_line;
            at_separator = true;
        }
        visitor.found(number, span, last_line, wanted);
        if (status == scan_status::end) {
            break;
        }
    }
    while (next != last) {
        visitor.missing(*next++);
    }
    // What was handed out must have been the file's bytes.
    return scanner.confirm_bytes();
}

}  // namespace quorlin
