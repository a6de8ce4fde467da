// The folder format worked out plainly, apart from the tool, so tests can
// check the tool against it: the rules of line_rules.h, and the number of a
// line, checked as a test assertion. Every test that needs one of these
// rules takes it from here rather than counting for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_rules.h"

namespace quorlin_test {

// The number of the line that starts at `offset` (one of line_starts).
// Adds a test failure when no line starts there.
std::uint32_t line_number_at(const std::vector<std::size_t>& starts, std::size_t offset);

}  // namespace quorlin_test
