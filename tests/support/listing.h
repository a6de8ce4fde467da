// The listing read back: two lines per entry, its name and its date line.
// The one parser of the listing for every test that looks inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorlin_test {

struct listed_entry {
    std::string name;            // the whole name, ".eml" included
    std::string sender;          // the sender folder before the slash; empty without one
    std::string last_component;  // the rest, whole
    std::string file_name;       // the last component cut as the command line cuts it
    std::uint32_t number = 0;    // the digits before its first "!"
    std::string date_line;
};

// The listing's entries; console CRs are dropped. Adds a test failure where
// the output is not of the listing's shape: an odd number of lines, no line
// end at the end, a name that does not end in ".eml", more than one slash,
// or a last component that does not begin with digits and "!".
std::vector<listed_entry> parse_listing(const std::string& out);

}  // namespace quorlin_test
