/*
 * Counts the bytes each step has done and redraws the status line from that count. begin_step
 * resets the count and calls advance(0). advance runs the tick every time, then draws only once a
 * second has passed since construction and the previous draw is at least a tenth of a second old.
 */
#include "progress.h"

#include <cstdio>

#include "report.h"

namespace quorlin {

namespace {

constexpr auto quiet_time = std::chrono::seconds(1);
constexpr auto redraw_time = std::chrono::milliseconds(100);

}  // namespace

progress_line::progress_line(std::string_view file)
    : file_(shown_name(file)), started_(clock::now()) {}

void progress_line::begin_step(std::string_view what, std::uint64_t total) {
    step_ = what;
    total_ = total;
    done_ = 0;
    advance(0);
}

void progress_line::advance(std::uint64_t bytes) {
    done_ += bytes;
    if (tick_) {
        tick_();
    }
    if (!line_.visible()) {
        return;
    }
    clock::time_point now = clock::now();
    if (now - started_ >= quiet_time && (!line_.shown() || now - drawn_ >= redraw_time)) {
        draw(now);
    }
}

void progress_line::draw(clock::time_point now) {
    std::string text = "quorlin: " + step_ + " " + file_;
    if (total_ > 0) {
        // Done is capped at total_, so a step that overruns shows 100%: for example, 150 bytes
        // done of 100 reads 100%.
        std::uint64_t done = done_ < total_ ? done_ : total_;
        char figures[96];
        std::snprintf(figures, sizeof figures, ": %u%% (%.1f of %.1f MiB)",
                      static_cast<unsigned>(done * 100 / total_),
                      static_cast<double>(done) / 1048576, static_cast<double>(total_) / 1048576);
        text += figures;
    }
    line_.show(text);
    drawn_ = now;
}

}  // namespace quorlin
