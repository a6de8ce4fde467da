// The check a message file must pass before it is appended: it holds a
// message in folder form, that is a separator line and, anywhere after it, a
// sender and a subject header line in either order.
#pragma once

#include <cerrno>

#include "files.h"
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

// Whether the file reads as a mail folder: it is empty, or its first line
// that is not blank is a separator line. Earlier versions began a folder
// with empty lines, some programs with lines of white space, and some put
// a UTF-8 byte order mark before the first separator. Reads from the
// start, only as far as it must, and leaves the file's offset at its
// start; `error` on a read failure, with errno set.
inline scan_status check_mail_folder(int fd, bool& is_folder) {
    is_folder = true;
    if (!os_seek(fd, 0)) {
        return scan_status::error;
    }
    scan_status status;
    {
        line_scanner scanner(fd, reading::blocks_only);
        std::string_view line;
        while ((status = scanner.read_line(line)) == scan_status::line) {
            constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
            if (scanner.line_number() == 1 && line.starts_with(byte_order_mark)) {
                line.remove_prefix(byte_order_mark.size());
            }
            if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                is_folder = scanner.line_begins_text() && is_separator_line(line, true);
                break;
            }
        }
        if (status == scan_status::error) {
            errno = scanner.error() != 0 ? scanner.error() : EIO;
            return status;
        }
    }
    return os_seek(fd, 0) ? scan_status::end : scan_status::error;
}

}  // namespace quorlin
