#include "cli/report.h"

#include <string>

#include "platform/platform.h"

namespace quorlin {

void report_failure(std::string_view file, std::string_view reason) {
    std::string message = "quorlin: ";
    // A name may hold any byte; shown as it is, a line end in it would
    // split the one line a failure gets.
    for (char c : file) {
        message += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    message += ": ";
    message += reason;
    message += "\n";
    os_write_stderr(message);
}

void report_error(std::string_view file, int error_number) {
    report_failure(file, os_error_text(error_number));
}

}  // namespace quorlin
