// Where lines and messages start, and the line ends an addition puts in
// front, worked out byte by byte apart from the tool. Free of any test framework, so that the fuzz
// targets check the scanner against the same rule as the black-box tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorlin_test {

// Where each line starts: a line ends after LF or after 510 characters, CR
// LF counting as one.
std::vector<std::size_t> line_starts(const std::string& bytes);

// Where each message starts: at "From " at the start of the file or right
// after an LF.
std::vector<std::size_t> message_starts(const std::string& bytes);

// The bytes with ">" in front of every "From " that begins a text line,
// at each of message_starts: how a message without a separator line is
// stored.
std::string with_separators_quoted(const std::string& bytes);

// The two line ends an addition writes before the message: CR LF after a
// folder that ends in CR LF, LF after any other, `platform_end` for an
// empty one.
std::string separating_line_ends(const std::string& folder, const std::string& platform_end);

}  // namespace quorlin_test
