// Standard streams and the command line on POSIX systems: bytes as they are.
#include <unistd.h>

#include "console.h"
#include "files.h"

namespace quorlin {

std::vector<std::string> os_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool os_write_stdout(std::string_view text) {
    return os_write_all(STDOUT_FILENO, text);
}

bool os_write_stderr(std::string_view text) {
    return os_write_all(STDERR_FILENO, text);
}

bool os_stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace quorlin
