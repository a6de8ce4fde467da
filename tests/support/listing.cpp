/*
 * Splits the listing output into lines and pairs them into entries, filling each entry's sender,
 * last component, cut file name and number from its name line. Malformed shapes are reported
 * through gtest's non-fatal EXPECT checks, so parsing goes on and returns whatever entries it
 * could build.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace quorlin_test {

std::vector<listed_entry> parse_listing(const std::string& out) {
    std::vector<std::string> lines;
    std::string line;
    // An LF ends a line and every CR is dropped wherever it stands, so "a\r\nb\n" gives the lines
    // "a" and "b".
    for (char c : out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    EXPECT_EQ(line, "") << "listing ends without a line end";
    EXPECT_EQ(lines.size() % 2, 0U);
    std::vector<listed_entry> entries;
    // The i + 1 bound skips a trailing unpaired line when the count is odd, which the check above
    // has already reported.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        listed_entry e;
        e.name = lines[i];
        e.date_line = lines[i + 1];
        EXPECT_TRUE(e.name.ends_with(".eml")) << e.name;
        std::size_t slash = e.name.find('/');
        if (slash != std::string::npos) {
            e.sender = e.name.substr(0, slash);
        }
        e.last_component = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
        EXPECT_EQ(e.last_component.find('/'), std::string::npos) << e.name;
        // A component longer than 255 characters keeps only its first 255.
        e.file_name = e.last_component.substr(0, 255);
        std::size_t digits = e.last_component.find_first_not_of("0123456789");
        EXPECT_TRUE(digits != 0 && digits != std::string::npos && e.last_component[digits] == '!')
            << "no number and \"!\" first: " << e.name;
        // The number is read only where it is of the listed shape, so that a
        // malformed line is one failure rather than a thrown exception.
        if (digits != 0 && digits != std::string::npos && digits <= 10) {
            // Ten digits at most always fit stoull; the cast keeps the low 32 bits, so
            // "4294967296!" reads as 0.
            e.number = static_cast<std::uint32_t>(std::stoull(e.last_component.substr(0, digits)));
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace quorlin_test
