#include "folder_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorlin_test {

std::uint32_t line_number_at(const std::vector<std::size_t>& starts, std::size_t offset) {
    auto found = std::lower_bound(starts.begin(), starts.end(), offset);
    EXPECT_TRUE(found != starts.end() && *found == offset) << "no line starts at " << offset;
    return static_cast<std::uint32_t>(found - starts.begin() + 1);
}

std::string separating_line_ends(const std::string& folder, const std::string& platform_end) {
    if (folder.empty()) {
        return platform_end + platform_end;
    }
    return folder.ends_with("\r\n") ? "\r\n\r\n" : "\n\n";
}

}  // namespace quorlin_test
