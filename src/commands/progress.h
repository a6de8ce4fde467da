// One line on standard error that tells how far a long command has come: a
// percentage and the bytes done. It appears only where standard error is a
// terminal and only once the command has been at work for about a second,
// is redrawn at most ten times a second, and is cleared before the command
// ends, so a failure's one line stands alone. Standard output and the files
// written never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console.h"
#include "files.h"

namespace quorlin {

class progress_line {
  public:
    // `file`: the file the steps work on, named in the line.
    explicit progress_line(std::string_view file);
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // A new step ("reading", "copying") over `total` bytes; with a total of
    // 0 the line shows only the step.
    void begin_step(std::string_view what, std::uint64_t total);
    // `bytes` more of the step are done.
    void advance(std::uint64_t bytes);
    // advance() as a callback, for the copies and the scanner.
    progress_callback callback() {
        return [this](std::uint64_t bytes) { advance(bytes); };
    }
    // Takes the line off the screen, if it is there.
    void clear() { line_.clear(); }
    // Also runs `tick` whenever bytes are done, drawn or not: for what must
    // be kept up while a long step runs (a lock's freshness).
    void tick_with(std::function<void()> tick) { tick_ = std::move(tick); }

  private:
    using clock = std::chrono::steady_clock;

    void draw(clock::time_point now);

    status_line line_;
    std::string file_;
    std::string step_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    clock::time_point started_;
    clock::time_point drawn_;
    std::function<void()> tick_;
};

}  // namespace quorlin
