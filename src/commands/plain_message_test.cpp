#include "plain_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

// The time of adding, at the edges of days, leap days and centuries, and
// past 2^31 seconds, where a 32-bit count would wrap.
TEST(SeparatorDate, FromSecondsSince1970InUtc) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "Thu Jan  1 00:00:00 1970"},          {-1, "Wed Dec 31 23:59:59 1969"},
        {951782400, "Tue Feb 29 00:00:00 2000"},  {1709164800, "Thu Feb 29 00:00:00 2024"},
        {2147483648, "Tue Jan 19 03:14:08 2038"}, {4102444799, "Thu Dec 31 23:59:59 2099"},
    };
    for (const auto& [seconds, expected] : cases) {
        separator_date_text text;
        separator_date_at(seconds, text);
        EXPECT_EQ(text.view(), expected) << seconds;
    }
}

// A Date: line's date as written; the weekday worked out where it has none;
// no date where the day is not in its month.
TEST(SeparatorDate, FromADateLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Date: 1 Mar 1900 00:00", "Thu Mar  1 00:00:00 1900"},
        {"Date: 29 Feb 2000 12:00:01 +0000", "Tue Feb 29 12:00:01 2000"},
        {"Date: Monday, 3 Jan 2022 1:02 +0000", "Mon Jan  3 01:02:00 2022"},
        {"date:\tsat, 10 oct 70 7:08:09 PDT", "Sat Oct 10 07:08:09 1970"},
        {"Date: 29 Feb 2100 00:00", ""},
        {"Date: 31 Jun 2021 00:00", ""},
        {"Date: 31 Dec 1999 23:59:60", ""},
        {"Date: 5 March 2021 10:00", ""},
        {"Date:", ""},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) {
        separator_date_text text;
        EXPECT_EQ(separator_date_of(line, text), !expected.empty()) << line;
        if (!expected.empty()) {
            EXPECT_EQ(text.view(), expected) << line;
        }
    }
}

TEST(HeaderField, IsANameOfPrintableBytesAndAColon) {
    EXPECT_TRUE(is_header_field("From: a\n"));
    EXPECT_TRUE(is_header_field("X-Mozilla-Status:0001\r\n"));
    EXPECT_TRUE(is_header_field("a:"));
    EXPECT_FALSE(is_header_field(":a\n"));
    EXPECT_FALSE(is_header_field("From a Mon Mar 15 09:15:02 2004\n"));
    EXPECT_FALSE(is_header_field(" From: a\n"));
    EXPECT_FALSE(is_header_field("From : a\n"));
    EXPECT_FALSE(
        is_header_field("\xEF\xBB\xBF"
                        "From: a\n"));
    EXPECT_FALSE(is_header_field("From\n"));
    EXPECT_FALSE(is_header_field(""));
}

}  // namespace
}  // namespace quorlin
