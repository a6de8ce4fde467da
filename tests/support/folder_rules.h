// The folder format worked out plainly, apart from the tool, so tests can
// check the tool against it: where lines and messages start, the numbers of
// lines, and the line ends an addition puts in front. Every test that needs
// one of these rules takes it from here rather than counting for itself.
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

// The two line ends an addition writes before the message: CR LF after a
// folder that ends in CR LF, LF after any other, `platform_end` for an
// empty one.
std::string separating_line_ends(const std::string& folder, const std::string& platform_end);

}  // namespace quorlin_test
