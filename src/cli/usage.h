#pragma once

namespace quorlin {

// The usage text, on standard output.
void print_usage();

}  // namespace quorlin
