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
    return scanner.skip_lines(n - 1U);  // wraps for n = 0: read everything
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
    span.start = scanner.next_line_offset();
    std::string_view line;
    status = scanner.read_line(line);
    if (status == scan_status::error) {
        return selection_status::error;
    }
    if (status == scan_status::end ||
        classify_line(line, scanner.line_begins_text()) != line_kind::separator) {
        return selection_status::no_message;
    }
    header_line(line_kind::separator, line, scanner.line_number());
    bool in_header = true;
    for (;;) {
        line_kind kind = line_kind::other;
        status = scanner.read_line_that_matters(in_header, line, kind);
        if (status == scan_status::error) {
            return selection_status::error;
        }
        if (status == scan_status::end || kind == line_kind::separator) {
            // The header lines handed out must have been the file's bytes.
            if (!scanner.confirm_bytes()) {
                return selection_status::error;
            }
            span.end = scanner.next_line_offset();
            span.ends_with_lf = scanner.next_begins_text();
            if (status == scan_status::line) {
                // A separator begins a text line: the line before it ended in LF.
                span.end -= line.size();
                span.ends_with_lf = true;
            }
            return selection_status::found;
        }
        if (!in_header) {
            continue;
        }
        if (kind == line_kind::empty) {
            in_header = false;
        } else if (kind == line_kind::sender || kind == line_kind::subject) {
            header_line(kind, line, scanner.line_number());
        }
    }
}

}  // namespace quorlin
