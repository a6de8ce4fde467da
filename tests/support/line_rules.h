// Where lines and messages start, worked out byte by byte apart from the
// tool's scanner. Free of any test framework, so that the fuzz targets check
// the scanner against the same rule as the black-box tests.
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

}  // namespace quorlin_test
