// The one error reporter: "quorlin: <file>: <reason>" on standard error.
// Helpers return a status; a command reports once, where it decides to fail.
#pragma once

#include <string_view>

namespace quorlin {

void report_failure(std::string_view file, std::string_view reason);
// The reason is the text of the error number saved at the failing call.
void report_error(std::string_view file, int error_number);

}  // namespace quorlin
