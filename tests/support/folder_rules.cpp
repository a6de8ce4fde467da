/*
 * Finds the 1-based number of a line by binary search in its sorted starts, adding a gtest failure
 * when no line starts at that offset.
 */
#include "folder_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorlin_test {

std::uint32_t line_number_at(const std::vector<std::size_t>& starts, std::size_t offset) {
    auto found = std::lower_bound(starts.begin(), starts.end(), offset);
    // EXPECT_TRUE records the failure without returning, so a bad offset still yields a number:
    // with starts {0, 5, 9} and offset 6, the result is 3.
    EXPECT_TRUE(found != starts.end() && *found == offset) << "no line starts at " << offset;
    return static_cast<std::uint32_t>(found - starts.begin() + 1);
}

}  // namespace quorlin_test
