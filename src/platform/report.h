// The one error reporter: "quorlin: <file>: <reason>", one line on standard
// error. Commands say why they failed; the front end reports it once.
#pragma once

#include <string_view>

namespace quorlin {

void report_failure(std::string_view file, std::string_view reason);

}  // namespace quorlin
