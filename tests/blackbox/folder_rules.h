// The folder format worked out plainly, apart from the tool, so tests can
// check the tool against it: where lines and messages start, what the
// listing printed, and the line ends an addition puts in front.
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
std::uint32_t line_number_at(const std::vector<std::size_t>& starts, std::size_t offset);

struct listed_entry {
    std::string name;       // the whole name, ".eml" included
    std::string file_name;  // its last component, cut as the command line cuts it
    std::uint32_t number = 0;
    std::string date_line;
};

// The listing's entries, two lines each; console CRs are dropped. Adds a
// test failure where a line is not of the listing's shape.
std::vector<listed_entry> parse_listing(const std::string& out);

// The two line ends an addition writes before the message: CR LF after a
// folder that ends in CR LF, LF after any other, `platform_end` for an
// empty one.
std::string separating_line_ends(const std::string& folder, const std::string& platform_end);

}  // namespace quorlin_test
