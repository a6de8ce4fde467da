/*
 * Builds the one-line failure reports for standard error, and passes every file name through
 * shown_name first so that it cannot break that line.
 */
#include "report.h"

#include <cstring>

#include "console.h"

namespace quorlin {

std::string shown_name(std::string_view file) {
    std::string shown(file);
    for (char& c : shown) {
        // The cast keeps bytes of 0x80 and above from reading as negative, so only 0x00 to 0x1F
        // become '?'.
        if (static_cast<unsigned char>(c) < 0x20) {
            c = '?';
        }
    }
    return shown;
}

void report_failure(std::string_view file, std::string_view reason) {
    std::string message = "quorlin: ";
    message += shown_name(file);
    message += ": ";
    message += reason;
    message += "\n";
    os_write_stderr(message);
}

std::string os_error_text(int error_number) {
    return std::strerror(error_number);
}

}  // namespace quorlin
