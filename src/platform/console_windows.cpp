// Standard streams and the command line on Windows. The only line-end
// conversion anywhere is the one done here for standard output; names reach
// a console as UTF-16, whatever its code page.
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cerrno>

#include "command_line.h"
#include "console.h"
#include "windows_support.h"

namespace quorlin {

using namespace windows;

namespace {

// The C runtime must not translate standard output or error itself: the
// one conversion to the console's line end happens in os_write_stdout.
void use_binary_standard_streams() {
    static const bool done = [] {
        ::_setmode(1, _O_BINARY);
        ::_setmode(2, _O_BINARY);
        return true;
    }();
    (void)done;
}

HANDLE standard_handle(int fd) {
    use_binary_standard_streams();
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        // The C runtime leaves a standard descriptor closed when it could not
        // tell the type of the inherited handle; the handle itself may still
        // be good, and a message must not vanish for that.
        h = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return INVALID_HANDLE_VALUE;
        }
    }
    return h;
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return ::GetConsoleMode(h, &mode) != 0;
}

// A console shows UTF-16; bytes written to it are read in its code page,
// which turns a name in another script into other characters.
bool write_console(HANDLE h, std::string_view text) {
    std::wstring wide = wide_of(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD chunk = left.size() > 8192 ? 8192 : static_cast<DWORD>(left.size());
        if (chunk < left.size() && left[chunk - 1] >= 0xD800 && left[chunk - 1] <= 0xDBFF) {
            --chunk;  // keep a surrogate pair together
        }
        DWORD written = 0;
        if (!::WriteConsoleW(h, left.data(), chunk, &written, nullptr)) {
            return fail_with_last_error();
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        left.remove_prefix(written);
    }
    return true;
}

// Each "\n" as the console's line end, CR LF.
bool write_console_line_ends(HANDLE h, std::string_view text) {
    std::array<char, 4096> converted;
    std::size_t used = 0;
    for (char c : text) {
        if (used + 2 > converted.size()) {
            if (!write_handle(h, std::string_view(converted.data(), used),
                              write_at::file_pointer)) {
                return false;
            }
            used = 0;
        }
        if (c == '\n') {
            converted[used++] = '\r';
        }
        converted[used++] = c;
    }
    return write_handle(h, std::string_view(converted.data(), used), write_at::file_pointer);
}

}  // namespace

// The runtime's argv holds the command line converted to the ANSI code
// page, where a character outside it has already become '?'; so the
// command line is taken again as the system holds it, in UTF-16, and split
// by the runtime's own rules. (CommandLineToArgvW would do the same, but
// loading shell32 for it doubles the program's start-up time.)
std::vector<std::string> os_arguments(int, char**) {
    std::vector<std::string> args;
    for (const std::wstring& word : split_command_line<wchar_t>(::GetCommandLineW())) {
        args.push_back(utf8_of(word));
    }
    return args;
}

bool os_write_stdout(std::string_view text) {
    HANDLE h = standard_handle(1);
    return h != INVALID_HANDLE_VALUE && write_console_line_ends(h, text);
}

// Diagnostics go out as they are, one "\n" per line, as on every platform:
// UTF-8 to a file or a pipe, and as text to a console, so that a file's
// name reads as it was typed.
bool os_write_stderr(std::string_view text) {
    HANDLE h = standard_handle(2);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    return is_console(h) ? write_console(h, text) : write_handle(h, text, write_at::file_pointer);
}

bool os_stderr_is_terminal() {
    HANDLE h = standard_handle(2);
    return h != INVALID_HANDLE_VALUE && is_console(h);
}

}  // namespace quorlin
