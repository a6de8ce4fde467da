// The program's standard streams and command line, and the one status line
// a long command may show on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The command line's arguments, the program's name first, in the form names
// take inside the program: on Windows the command line as typed (UTF-16,
// whatever the code page), converted to UTF-8; elsewhere argv's bytes.
std::vector<std::string> os_arguments(int argc, char** argv);

// Standard output in the platform's text convention: "\n" becomes the
// console's line end where that differs.
bool os_write_stdout(std::string_view text);
bool os_write_stderr(std::string_view text);
// Whether standard error is a terminal, where a status line can be shown.
bool os_stderr_is_terminal();

// A line on standard error that is drawn over and over in place, and taken
// off again: only where standard error is a terminal.
class status_line {
  public:
    status_line();
    ~status_line();
    status_line(const status_line&) = delete;
    status_line& operator=(const status_line&) = delete;

    // Whether anything drawn can be seen: standard error is a terminal.
    bool visible() const { return terminal_; }
    // Whether a line is on the screen now.
    bool shown() const { return shown_width_ > 0; }
    // Draws `text` (one line, no line end) over what was shown before.
    void show(std::string_view text);
    // Takes the line off the screen, if it is there.
    void clear();

  private:
    bool terminal_;
    std::size_t shown_width_ = 0;  // 0: nothing on the screen
};

}  // namespace quorlin
