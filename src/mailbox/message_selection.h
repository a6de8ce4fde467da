// Turns an entry's file name back into the line number the listing wrote
// into it, and says which lines from there on belong to that message.
#pragma once

#include <cstdint>
#include <string_view>

#include "mailbox/line_scanner.h"

namespace quorlin {

// Reads the number at the start of the text before the first "!" (all of
// the name when it has none) as "%lu" does: leading white space, one
// optional sign, decimal digits; built modulo 2^32, a "-" negating it.
// False when no digit was read.
bool parse_message_number(std::string_view entry_name, std::uint32_t& number);

// Reads lines 1 to n-1 and hands their bytes, unchanged and in order, to
// `each` (several lines at a time); the next line read is line n. For n = 0
// the whole input is read. Returns `line` when line n-1 was reached (or
// n <= 1), `end` when the input ended first, `error` on a read failure.
template <typename Each>
scan_status skip_to_line(line_scanner& scanner, std::uint32_t n, Each&& each) {
    std::uint32_t remaining = n - 1U;  // wraps for n = 0: read everything
    while (remaining > 0) {
        std::string_view before = unread_bytes(scanner);
        std::uint32_t passed = pass_lines(scanner, remaining, false);
        if (passed > 0) {
            each(before.substr(0, before.size() - unread_bytes(scanner).size()));
            remaining -= passed;
            continue;
        }
        // Near the end of the buffer: one line at a time, refilling.
        std::string_view line;
        scan_status status = read_line(scanner, line);
        if (status != scan_status::line) {
            return status;
        }
        each(line);
        --remaining;
    }
    return scan_status::line;
}

// The end-of-message rule, fed each line from line n on in order.
struct message_end_rule {
    bool subject_seen = false;

    // True when the line is the next message's separator line, which is not
    // part of the selected message.
    bool ends_message(std::string_view line) {
        keyword k = classify_line(line);
        if (k == keyword::subject) {
            subject_seen = true;
        }
        return k == keyword::separator && subject_seen;
    }
};

}  // namespace quorlin
