#include "report.h"

#include <string>

#include "platform.h"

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

}  // namespace quorlin
