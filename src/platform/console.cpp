// The status line's drawing, the same on every platform.
#include "console.h"

#include <algorithm>

#include "files.h"
#include "utf8.h"

namespace quorlin {

status_line::status_line() : terminal_(os_stderr_is_terminal()) {}

status_line::~status_line() {
    clear();
}

void status_line::show(std::string_view text) {
    if (!terminal_) {
        return;
    }
    // Columns, roughly: a character of a UTF-8 name takes one, whatever its
    // bytes; a name of other bytes, one a byte.
    std::size_t width = text.size();
    if (os_names_are_utf8) {
        width -=
            static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_utf8_continuation));
    }
    std::string line = "\r";
    line += text;
    if (width < shown_width_) {
        line.append(shown_width_ - width, ' ');  // over what the last one left
    }
    os_write_stderr(line);
    shown_width_ = width;
}

void status_line::clear() {
    if (shown_width_ > 0) {
        // Blanks between two carriage returns, built in place: GCC 12 warns
        // (-Wrestrict) on the concatenation.
        std::string blank(shown_width_ + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        os_write_stderr(blank);
        shown_width_ = 0;
    }
}

}  // namespace quorlin
