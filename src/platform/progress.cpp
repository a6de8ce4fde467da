#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "platform.h"
#include "report.h"
#include "utf8.h"

namespace quorlin {

namespace {

constexpr auto quiet_time = std::chrono::seconds(1);
constexpr auto redraw_time = std::chrono::milliseconds(100);

}  // namespace

progress_line::progress_line(std::string_view file)
    : terminal_(os_stderr_is_terminal()), file_(shown_name(file)), started_(clock::now()) {}

progress_line::~progress_line() {
    clear();
}

void progress_line::begin_step(std::string_view what, std::uint64_t total) {
    step_ = what;
    total_ = total;
    done_ = 0;
    advance(0);
}

void progress_line::advance(std::uint64_t bytes) {
    done_ += bytes;
    if (!terminal_) {
        return;
    }
    clock::time_point now = clock::now();
    if (now - started_ >= quiet_time && (shown_width_ == 0 || now - drawn_ >= redraw_time)) {
        draw(now);
    }
}

void progress_line::draw(clock::time_point now) {
    std::string text = "\rquorlin: " + step_ + " " + file_;
    if (total_ > 0) {
        std::uint64_t done = done_ < total_ ? done_ : total_;
        char figures[96];
        std::snprintf(figures, sizeof figures, ": %u%% (%.1f of %.1f MiB)",
                      static_cast<unsigned>(done * 100 / total_),
                      static_cast<double>(done) / 1048576, static_cast<double>(total_) / 1048576);
        text += figures;
    }
    // Columns, roughly: the CR takes none, and a character of a UTF-8 name
    // one, whatever its bytes; a name of other bytes, one each.
    std::size_t width = text.size() - 1;
    if (os_names_are_utf8) {
        width -=
            static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_utf8_continuation));
    }
    if (width < shown_width_) {
        text.append(shown_width_ - width, ' ');  // over what the last one left
    }
    os_write_stderr(text);
    shown_width_ = width;
    drawn_ = now;
}

void progress_line::clear() {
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
