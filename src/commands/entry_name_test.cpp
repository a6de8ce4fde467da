#include "commands/entry_name.h"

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
    bool is_sender;
    std::string part;
};

TEST(HeaderPart, CleansAndDropsTheHeaderName) {
    const std::vector<part_case> cases = {
        {"From: Ann Lee (Sales)", true, "Ann_Lee_(Sales)"},
        {"From: <ann@example.org>", true, "(ann@example.org)"},
        {"  From: Ann", true, "!_Ann"},
        {"From: ", true, ""},
        {"From:", true, "From!"},
        {"From: .", true, "_"},
        {"From: ..", true, "__"},
        {"From: ...", true, "..."},
        {"From: ../../etc", true, "..!..!etc"},
        {"Subject: ..", false, ".."},
        {"Subject: Hello there", false, "Hello_there"},
        {"Subject:", false, "Subject!"},
        {"Subject: ", false, ""},
        {std::string("Subject: a\0b", 12), false, "a"},
    };
    for (const part_case& c : cases) {
        SCOPED_TRACE(c.line);
        name_text part;
        header_part(c.line, c.is_sender ? sender_prefix_length : subject_prefix_length, c.is_sender,
                    part);
        EXPECT_EQ(part.view(), c.part);
    }
}

TEST(HeaderPart, IsCutTo255Characters) {
    name_text part;
    header_part("From: " + std::string(300, 'x'), sender_prefix_length, true, part);
    EXPECT_EQ(part.view(), std::string(255, 'x'));
}

struct date_case {
    std::string line;
    std::string date;
};

TEST(DateField, MonthDayYearTime) {
    const std::vector<date_case> cases = {
        {"From ann Mon Mar 15 09:15:02 2004", "<Mar><15><2004><09:15:02>"},
        {"From ann Mon Mar  3 09:15:02 2004", "<Mar><03><2004><09:15:02>"},
        {"From ann Mon Mar 123 09:15:02 2004", "<Mar><0123><2004><09:15:02>"},
        {"From ann Mon Mar 07 09:15:02 2004 extra", "<Mar><07><2004><09:15:02>"},
        {"From " + std::string(40, 'a') + " Mon Mar 15 09:15:02 2004", "<Mar><15><2004><09:15:02>"},
        {"From -", "<><0><><>"},
        {"From x Mon Mar", "<Mar><0><><>"},
    };
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.line);
        date_text date;
        date_field(c.line, date);
        EXPECT_EQ(date.view(), c.date);
    }
}

TEST(DateField, IsCutTo63Characters) {
    std::string w(40, 'w');
    date_text date;
    date_field("From a b " + w + " " + w + " " + w + " " + w, date);
    std::string full = "<" + w.substr(0, 31) + "><0" + w.substr(0, 31) + "><" + w.substr(0, 31) +
                       "><" + w.substr(0, 31) + ">";
    EXPECT_EQ(date.view(), full.substr(0, 63));
}

struct name_case {
    std::string sender;
    std::uint32_t number;
    std::string subject;
    std::string name;
};

TEST(EntryName, SenderNumberAndSubjectFit) {
    const std::string long_sender(300, 's');
    const std::vector<name_case> cases = {
        {"Ann", 12, "Hello", "Ann/12!Hello"},
        {"", 12, "Hello", "12!Hello"},
        {"Ann", 4294967295U, "", "Ann/4294967295!"},
        {long_sender, 7, "Hi", std::string(252, 's') + "/7!"},
        {std::string(240, 's'), 123, std::string(50, 'j'),
         std::string(240, 's') + "/123!" + std::string(10, 'j')},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        name_text name;
        entry_name(c.sender.substr(0, 255), c.number, c.subject, name);
        EXPECT_EQ(name.view(), c.name);
        EXPECT_LE(name.size, entry_name_limit);
    }
}

}  // namespace
}  // namespace quorlin
