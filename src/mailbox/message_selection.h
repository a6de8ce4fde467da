// Turns an entry's file name back into the line number the listing wrote
// into it, and finds the message that starts there.
#pragma once

#include <cstdint>
#include <string_view>

#include "line_scanner.h"

namespace quorlin {

// Reads the number at the start of the text before the first "!" (all of
// the name when it has none) as "%lu" does: leading white space, one
// optional sign, decimal digits; built modulo 2^32, a "-" negating it.
// False when no digit was read.
bool parse_message_number(std::string_view entry_name, std::uint32_t& number);

// Reads lines 1 to n-1 without handing them out; the next line read is line
// n. For n = 0 the whole input is read. Returns `line` when line n-1 was
// reached (or n <= 1), `end` when the input ended first, `error` on a read
// failure.
inline scan_status skip_to_line(line_scanner& scanner, std::uint32_t n) {
    std::uint32_t remaining = n - 1U;  // wraps for n = 0: read everything
    while (remaining > 0) {
        std::uint32_t passed = pass_lines(scanner, remaining, no_candidates);
        if (passed > 0) {
            remaining -= passed;
            continue;
        }
        // Near the end of the buffer: one line at a time, refilling.
        std::string_view line;
        scan_status status = read_line(scanner, line);
        if (status != scan_status::line) {
            return status;
        }
        --remaining;
    }
    return scan_status::line;
}

// Where a message lies in the input: from its separator line up to the
// next separator line or the end of the input.
struct message_span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool ends_with_lf = true;  // its last byte is an LF
};

enum class selection_status { found, no_message, error };

// Finds the message whose separator line is line n, reading from the start
// of the input: `no_message` when line n does not exist or is not a
// separator line. Hands its separator line and the sender and subject
// header lines of its header section (up to the first empty line, the next
// separator line or the end of the input) to
// `header_line(kind, line, line_number)`, in order.
template <typename HeaderLine>
selection_status select_message(line_scanner& scanner, std::uint32_t n, message_span& span,
                                HeaderLine&& header_line) {
    if (n == 0) {
        return selection_status::no_message;
    }
    scan_status status = skip_to_line(scanner, n);
    if (status == scan_status::error) {
        return selection_status::error;
    }
    if (status == scan_status::end) {
        return selection_status::no_message;
    }
    span.start = next_line_offset(scanner);
    std::string_view line;
    status = read_line(scanner, line);
    if (status == scan_status::error) {
        return selection_status::error;
    }
    if (status == scan_status::end ||
        classify_line(line, scanner.line_begins_text) != line_kind::separator) {
        return selection_status::no_message;
    }
    header_line(line_kind::separator, line, scanner.line_number);
    bool in_header = true;
    for (;;) {
        line_kind kind = line_kind::other;
        status = read_line_that_matters(scanner, in_header, line, kind);
        if (status == scan_status::error) {
            return selection_status::error;
        }
        if (status == scan_status::end) {
            span.end = next_line_offset(scanner);
            span.ends_with_lf = scanner.next_begins_text;
            return selection_status::found;
        }
        if (kind == line_kind::separator) {
            // A separator begins a text line: the line before it ended in LF.
            span.end = next_line_offset(scanner) - line.size();
            span.ends_with_lf = true;
            return selection_status::found;
        }
        if (!in_header) {
            continue;
        }
        if (kind == line_kind::empty) {
            in_header = false;
        } else if (kind == line_kind::sender || kind == line_kind::subject) {
            header_line(kind, line, scanner.line_number);
        }
    }
}

}  // namespace quorlin
