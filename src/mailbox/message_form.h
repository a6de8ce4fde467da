// The check a message file must pass before it is appended: it holds a
// message in folder form, that is a separator line and, anywhere after it, a
// sender and a subject header line in either order.
#pragma once

#include "line_scanner.h"

namespace quorlin {

struct message_form {
    bool separator = false;
    bool sender = false;
    bool subject = false;

    bool complete() const { return separator && sender && subject; }
};

// What has been seen once the next line, of kind `kind`, is taken into
// account. Header lines before the first separator count for nothing.
constexpr message_form after_line(message_form seen, line_kind kind) {
    if (kind == line_kind::separator) {
        seen.separator = true;
    } else if (seen.separator && kind == line_kind::sender) {
        seen.sender = true;
    } else if (seen.separator && kind == line_kind::subject) {
        seen.subject = true;
    }
    return seen;
}

}  // namespace quorlin
