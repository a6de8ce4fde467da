#include "name_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

std::string sanitized(std::string text) {
    sanitize_name(text.data(), text.size());
    return text;
}

TEST(SanitizeName, ReplacesBytesAFileNameCannotHold) {
    EXPECT_EQ(sanitized("\"*/:?\\|<>"), "'!!!!!!()");
    EXPECT_EQ(sanitized("a b\tc\x01\x1f\x20"), "a_b_c___");
    EXPECT_EQ(sanitized("\x80\xff\xc3\xa9"), "____");
    EXPECT_EQ(sanitized("@.,()\x7f~"), "@.,()\x7f~");
}

TEST(DropPrefix, KeepsAShorterTextWhole) {
    EXPECT_EQ(drop_prefix("From: Ann", 6), "Ann");
    EXPECT_EQ(drop_prefix("From: ", 6), "");
    EXPECT_EQ(drop_prefix("From:", 6), "From:");
}

struct part_case {
    std::string line;
    line_kind header;
    std::string part;
};

TEST(HeaderPart, CleansAndDropsTheHeaderName) {
    const std::vector<part_case> cases = {
        {"From: Ann Lee (Sales)", line_kind::sender, "Ann_Lee_(Sales)"},
        {"From: <ann@example.org>", line_kind::sender, "(ann@example.org)"},
        {"  From: Ann", line_kind::sender, "!_Ann"},
        {"From: ", line_kind::sender, ""},
        {"From:", line_kind::sender, "From!"},
        {"From: .", line_kind::sender, "_"},
        {"From: ..", line_kind::sender, "__"},
        {"From: ...", line_kind::sender, "..."},
        {"From: ../../etc", line_kind::sender, "..!..!etc"},
        {"Subject: ..", line_kind::subject, ".."},
        {"Subject: Hello there", line_kind::subject, "Hello_there"},
        {"Subject:", line_kind::subject, "Subject!"},
        {"Subject: ", line_kind::subject, ""},
        {std::string("Subject: a\0b", 12), line_kind::subject, "a"},
    };
    for (const part_case& c : cases) {
        SCOPED_TRACE(c.line);
        name_text part;
        header_part(c.line, c.header, part);
        EXPECT_EQ(part.view(), c.part);
    }
}

TEST(HeaderPart, EveryByteIsCleanedWhateverTheLengthAndPlace) {
    // Every byte but NUL, which ends the text, at every place in parts of
    // every length up to a few blocks of 16, which are cleaned 16 bytes at
    // a time where the CPU allows; sanitize_name, one byte at a time and
    // pinned above, says what each must become.
    for (std::size_t length = 1; length <= 50; ++length) {
        for (unsigned first = 1; first < 256; first += 7) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) {
                text += static_cast<char>(1 + (first + i * 13) % 255);
            }
            std::string expected = sanitized(text);
            name_text part;
            header_part("Subject: " + text, line_kind::subject, part);
            ASSERT_EQ(part.view(), expected) << "length " << length << ", first byte " << first;
        }
    }
}

TEST(HeaderPart, IsCutTo255Characters) {
    name_text part;
    header_part("From: " + std::string(300, 'x'), line_kind::sender, part);
    EXPECT_EQ(part.view(), std::string(255, 'x'));
}

struct cut_case {
    std::string name;
    std::size_t room;
    std::string bytes_kept;  // where names are bytes
    std::string utf8_kept;   // where names are UTF-8
};

// Bytes, or where the system's names are UTF-8 whole characters, up to the
// room; a text of ASCII is cut at the same place either way.
TEST(CutName, KeepsWhatFitsInTheRoom) {
    const std::string x254(254, 'x');
    const std::vector<cut_case> cases = {
        {"abc", name_limit, "abc", "abc"},
        {std::string(255, 'x'), name_limit, std::string(255, 'x'), std::string(255, 'x')},
        {std::string(300, 'x'), name_limit, std::string(255, 'x'), std::string(255, 'x')},
        {"abcdef", 3, "abc", "abc"},
        {"", 3, "", ""},
        {"abc", 0, "", ""},
        // "\xC3\xA9" is one character of two bytes, "\xE2\x82\xAC" one of three.
        {x254 + "\xC3\xA9", name_limit, x254 + "\xC3", x254},
        {x254 + "a\xC3\xA9", name_limit, x254 + "a", x254 + "a"},
        {"a\xE2\x82\xAC", 3, "a\xE2\x82", "a"},
        {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC", "a\xE2\x82\xAC"},
        {"\xC3\xA9", 1, "\xC3", ""},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " in " + std::to_string(c.room));
        std::string_view kept = cut_name(c.name, c.room);
        EXPECT_EQ(kept, os_names_are_utf8 ? c.utf8_kept : c.bytes_kept);
        EXPECT_EQ(kept.data(), c.name.data());
    }
    EXPECT_EQ(cut_name(std::string(300, 'y')).size(), 255U);
}

}  // namespace
}  // namespace quorlin
