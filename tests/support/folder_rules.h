// The folder format worked out plainly, apart from the tool, so tests can
// check the tool against it: where lines and messages start, the numbers of
// lines, and the line ends an addition puts in front. Every test that needs
// one of these rules takes it from here rather than counting for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorlin_test {

// Where each line starts: a line ends after LF or after 510 characters, CR
// LF counting as one.
std::vector<std::size_t> line_starts(const std::string& bytes);

// Where each message starts: at "From " at the start of the file or right
// after an LF.
std::vector<std::size_t> message_starts(const std::string& bytes);

// The number of the line that starts at `offset` (one of line_starts).
// Adds a test failure when no line starts there.
std::uint32_t line_number_at(const std::vector<std::size_t>& starts, std::size_t offset);

// The two line ends an addition writes before the message: CR LF after a
// folder that ends in CR LF, LF after any other, `platform_end` for an
// empty one.
std::string separating_line_ends(const std::string& folder, const std::string& platform_end);

}  // namespace quorlin_test
