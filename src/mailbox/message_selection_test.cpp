#include "mailbox/message_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

struct number_case {
    std::string name;
    std::optional<std::uint32_t> number;
};

TEST(ParseMessageNumber, ReadsTheLeadingNumberLikeScanf) {
    const std::vector<number_case> cases = {
        {"12!Hello.eml", 12},
        {"0012!x", 12},
        {"12abc!x", 12},
        {" 12!x", 12},
        {"\t\n12!x", 12},
        {"+12!x", 12},
        {"-1!x", 4294967295U},
        {"-0!x", 0},
        {"0!x", 0},
        {"4294967295!x", 4294967295U},
        {"4294967296!x", 0},  // wraps modulo 2^32
        {"4294967308!x", 12},
        {"12", 12},  // no "!": the whole name
        {"12.eml", 12},
        {"99!12", 99},
        {"1 2!x", 1},
        {"Hello.eml", std::nullopt},
        {"!12", std::nullopt},
        {"", std::nullopt},
        {"+!x", std::nullopt},
        {"-", std::nullopt},
        {"+-1!x", std::nullopt},
        {"Ann_Lee/12!Hello.eml", std::nullopt},
        {"42_Ann/12!Hello.eml", 42},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t number = 7;
        bool parsed = parse_message_number(c.name, number);
        EXPECT_EQ(parsed, c.number.has_value());
        if (c.number) {
            EXPECT_EQ(number, *c.number);
        }
    }
}

TEST(ParseMessageNumber, ALongPrefixIsReadFromItsStart) {
    std::string name = "17" + std::string(300, '0') + "!x";
    std::uint32_t number = 0;
    ASSERT_TRUE(parse_message_number(name, number));
    // 17 followed by 300 zeros, modulo 2^32.
    std::uint32_t expected = 17;
    for (int i = 0; i < 300; ++i) {
        expected *= 10U;
    }
    EXPECT_EQ(number, expected);
}

TEST(MessageEndRule, EndsAtTheFirstSeparatorAfterASubject) {
    message_end_rule rule;
    EXPECT_FALSE(rule.ends_message("From a Mon Jan  1 00:00:00 2000\n"));
    EXPECT_FALSE(rule.ends_message("From: a\n"));
    EXPECT_FALSE(rule.ends_message("from the body before a subject\n"));
    EXPECT_FALSE(rule.ends_message("Subject: s\n"));
    EXPECT_FALSE(rule.ends_message("\n"));
    EXPECT_FALSE(rule.ends_message("From: x\n"));
    EXPECT_TRUE(rule.ends_message("From b Mon Jan  1 00:00:00 2000\n"));
}

}  // namespace
}  // namespace quorlin
