#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

struct cut_case {
    std::string text;
    std::size_t limit;
    std::size_t kept;
};

TEST(Utf8Cut, KeepsWholeCharactersWithinTheLimit) {
    const std::vector<cut_case> cases = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"\xD0\xB6\xD0\xB6", 3, 2},  // two Cyrillic letters: not half of the second
        {"\xD0\xB6\xD0\xB6", 2, 2},  // the limit falls between them
        {"a\xE9\x83\xB5", 2, 1},     // a CJK character cut after its first byte
        {"a\xE9\x83\xB5", 3, 1},     // and after its second
        {"\xF0\x9F\x98\x80"
         "b",
         3, 0},  // four bytes, the limit inside them
        {"\xF0\x9F\x98\x80"
         "b",
         4, 4},
        {"\x80\x80\x80\x80\x80x", 4, 4},  // not UTF-8: cut where it stands
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.limit));
        EXPECT_EQ(utf8_cut_length(c.text, c.limit), c.kept);
    }
}

struct conversion_case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

// Both ways: every UTF-16 name, unpaired surrogates included, comes back.
TEST(Utf8Conversion, RoundTripsEveryName) {
    const std::vector<conversion_case> cases = {
        {"ASCII", "mail.box", u"mail.box"},
        {"Cyrillic and CJK", "\xD0\x9F-\xE9\x83\xB5", {0x041F, u'-', 0x90F5}},
        {"outside the basic plane", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"unpaired high surrogate",
         "a\xED\xA0\x80"
         "b",
         {u'a', 0xD800, u'b'}},
        {"unpaired low surrogate", "\xED\xB0\x80", {0xDC00}},
        {"high surrogate at the end", "a\xED\xAF\xBF", {u'a', 0xDBFF}},
        {"empty", "", u""},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf16_from_utf8<char16_t>(c.utf8), c.utf16);
        EXPECT_EQ(utf8_from_utf16<char16_t>(c.utf16), c.utf8);
    }
}

TEST(Utf8Conversion, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::vector<conversion_case> cases = {
        {"a byte no sequence starts with", "\xFF", {0xFFFD}},
        {"overlong two bytes", "\xC0\x80", {0xFFFD, 0xFFFD}},
        {"overlong three bytes", "\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"cut short at the end", "\xE9\x83", {0xFFFD, 0xFFFD}},
        {"cut short before ASCII",
         "\xD0"
         "A",
         {0xFFFD, u'A'}},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf16_from_utf8<char16_t>(c.utf8), c.utf16);
    }
}

}  // namespace
}  // namespace quorlin
