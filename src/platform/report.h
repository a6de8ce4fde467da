// The one error reporter: "quorlin: <file>: <reason>", one line on standard
// error. Commands say why they failed; the front end reports it once.
#pragma once

#include <string>
#include <string_view>

namespace quorlin {

void report_failure(std::string_view file, std::string_view reason);

// The system's text for an error number, as a reason.
std::string os_error_text(int error_number);

// A file's name as a line on standard error shows it: a name may hold any
// byte, and a control byte (a line end above all) would break the line, so
// each becomes '?'.
std::string shown_name(std::string_view file);

}  // namespace quorlin
