/*
 * Checks after_line by folding each case's line kinds through it, starting from an all-false
 * message_form, and comparing complete() with the expected answer. The table covers both header
 * orders, lines in between, repeated separators and headers that come before the first separator.
 */
#include "message_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

constexpr line_kind separator = line_kind::separator;
constexpr line_kind sender = line_kind::sender;
constexpr line_kind subject = line_kind::subject;
constexpr line_kind empty = line_kind::empty;
constexpr line_kind other = line_kind::other;

struct form_case {
    const char* what;
    std::vector<line_kind> kinds;
    bool complete;
};

TEST(MessageForm, NeedsASeparatorThenASenderAndASubject) {
    const std::vector<form_case> cases = {
        {"nothing", {}, false},
        {"the usual order", {separator, sender, subject}, true},
        {"subject first", {separator, subject, sender}, true},
        {"lines between, a body included", {separator, other, sender, empty, other, subject}, true},
        {"a second separator between", {separator, sender, separator, subject}, true},
        {"no separator", {sender, subject}, false},
        {"headers only before the separator", {sender, subject, separator}, false},
        {"a sender before, the subject after", {sender, separator, subject}, false},
        {"no subject", {separator, sender, sender, other}, false},
        {"no sender", {separator, subject, empty}, false},
        {"only separators", {separator, separator}, false},
    };
    for (const form_case& c : cases) {
        // Names the failing case in the report.
        SCOPED_TRACE(c.what);
        // All three flags start false, so the empty case expects false.
        message_form seen;
        for (line_kind kind : c.kinds) {
            seen = after_line(seen, kind);
        }
        EXPECT_EQ(seen.complete(), c.complete);
    }
}

}  // namespace
}  // namespace quorlin
