#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace quorlin {
namespace {

struct split_case {
    std::u16string line;
    std::vector<std::u16string> words;
};

TEST(SplitCommandLine, FollowsTheRuntimesQuotingRules) {
    const std::vector<split_case> cases = {
        // The runtime's documented examples, after the program's name.
        {uR"(q "abc" d e)", {u"q", u"abc", u"d", u"e"}},
        {uR"(q a\\b d"e f"g h)", {u"q", uR"(a\\b)", u"de fg", u"h"}},
        {uR"(q a\\\"b c d)", {u"q", uR"(a\"b)", u"c", u"d"}},
        {uR"(q a\\\\"b c" d e)", {u"q", uR"(a\\b c)", u"d", u"e"}},
        {uR"(q a"b"" c d)", {u"q", uR"(ab" c d)"}},
        // The name: quotes group, and a backslash before one stays.
        {uR"("C:\Program Files\q.exe" l "C:\My Mail\box")",
         {uR"(C:\Program Files\q.exe)", u"l", uR"(C:\My Mail\box)"}},
        {uR"("C:\dir\"q l)", {uR"(C:\dir\q)", u"l"}},
        {u"q", {u"q"}},
        // Blanks: any run of spaces and tabs between words, none after.
        {u"q \t l  box \t ", {u"q", u"l", u"box"}},
        {u"q \"\" x", {u"q", u"", u"x"}},
        // Any character: the command line is not a code page's.
        {u"q l \u041F\u043E\u0447\u0442\u0430-\u90F5\u4EF6.mbox",
         {u"q", u"l", u"\u041F\u043E\u0447\u0442\u0430-\u90F5\u4EF6.mbox"}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(split_command_line<char16_t>(c.line), c.words);
    }
}

}  // namespace
}  // namespace quorlin
