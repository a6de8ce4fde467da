#include "entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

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
    }
}

// A subject written in UTF-8 is cleaned byte by byte, so it fills the name
// to 255 bytes whether the system cuts names as bytes or as characters.
TEST(EntryName, ASubjectOfManyByteCharactersFillsTheName) {
    std::string subject = "Subject: ";
    for (int i = 0; i < 130; ++i) {
        subject += "\xC3\xA9";
    }
    name_text part;
    header_part(subject, line_kind::subject, part);
    name_text name;
    entry_name("Ann", 7, part.view(), name);
    EXPECT_EQ(name.view(), "Ann/7!" + std::string(249, '_'));

    subject.resize(subject.size() - 20);
    subject.append(40, 'z');
    header_part(subject, line_kind::subject, part);
    entry_name("Ann", 7, part.view(), name);
    EXPECT_EQ(name.view(), "Ann/7!" + std::string(240, '_') + std::string(9, 'z'));
}

TEST(MessageEntry, LastSenderAndFirstSubjectOfTheHeaderSection) {
    message_entry entry;
    start_entry(entry, 12);
    take_header_line(entry, line_kind::subject, "Subject: First\r\n", 13);
    take_header_line(entry, line_kind::sender, "From: Ann\r\n", 14);
    take_header_line(entry, line_kind::subject, "Subject: Second\n", 15);
    take_header_line(entry, line_kind::sender, "From: Ben\n", 16);
    name_text name;
    entry_name(entry, name);
    EXPECT_EQ(name.view(), "Ben/12!First");
    EXPECT_EQ(entry.subject_line, 13U);

    // A new entry keeps nothing of the last.
    start_entry(entry, 20);
    entry_name(entry, name);
    EXPECT_EQ(name.view(), "20!");
    EXPECT_EQ(entry.subject_line, 0U);
}

struct shape_case {
    std::string file_name;
    bool has_shape;
    bool names_it;  // of the entry "Ann/12!Re!_Hi"
};

TEST(ListedNames, ANameOfTheListedShapeMustStillNameItsEntry) {
    const std::vector<shape_case> cases = {
        {"12!Re!_Hi.eml", true, true},
        {"0012!Re!_Hi.eml", true, true},
        {" 12!Re!_Hi.eml", true, true},
        {"12!Re!_Hi", false, false},
        {"12!Re!_Hi.EML", false, false},
        {"12", false, false},
        {"12.eml", false, false},
        {"12!notes.txt", false, false},
        {"12!x", false, false},
        {"12!Re!_Hi!.eml", true, false},
        {"12!Re!_H.eml", true, false},
        {"12!Re!_Hix.eml", true, false},
        {"12!.eml", true, false},
        {"12!Hi.eml", true, false},
        {"12!Ann/12!Re!_Hi.eml", true, false},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.file_name);
        EXPECT_EQ(has_entry_shape(c.file_name), c.has_shape);
        if (c.has_shape) {
            EXPECT_EQ(names_entry(c.file_name, "Ann/12!Re!_Hi"), c.names_it);
        }
    }
    // Without a sender part, and with an empty subject part.
    EXPECT_TRUE(names_entry("7!S.eml", "7!S"));
    EXPECT_TRUE(names_entry("7!.eml", "A!B/7!"));
    EXPECT_FALSE(names_entry("7!x.eml", "A!B/7!"));
    // A sender part with "!" in it does not move where the subject starts.
    EXPECT_TRUE(names_entry("7!S.eml", "a!b!c/7!S"));
}

struct full_name_case {
    std::string given;
    bool names_it;  // the entry "Ann/12!Re!_Hi"
};

TEST(ListedNames, ANameWithItsSenderPartMustBeTheWholeEntry) {
    const std::vector<full_name_case> cases = {
        {"Ann/12!Re!_Hi.eml", true},
        {"Bob/12!Re!_Hi.eml", false},  // another sender
        {"Ann/12!Hi.eml", false},      // another subject
        {"ann/12!Re!_Hi.eml", false},  // names are compared byte for byte
        {"Ann/12!Re!_Hi", false},      // not as listed
        {"Ann/12!Re!_Hi.eml.eml", false},
        {"Ann/012!Re!_Hi.eml", false},  // the number as listed, too
        {"Ann//12!Re!_Hi.eml", false},
        {"x/Ann/12!Re!_Hi.eml", false},
        {"/12!Re!_Hi.eml", false},
        {"12!Re!_Hi.eml", false},
        {"Ann\\12!Re!_Hi.eml", os_backslash_separates},
    };
    for (const full_name_case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(is_listed_name(c.given, "Ann/12!Re!_Hi"), c.names_it);
    }
    // An entry without a sender part has no "/" to match.
    EXPECT_FALSE(is_listed_name("/7!S.eml", "7!S"));
}

TEST(ListedNames, ANameCutTo255BytesMatchesTheEntryItBegins) {
    const std::string entry = "Ann/12!" + std::string(260, 's');  // the listing's is cut at 255
    const std::string listed = entry.substr(0, 255) + ".eml";
    EXPECT_TRUE(is_listed_name(listed, entry.substr(0, 255)));
    EXPECT_TRUE(is_listed_name(listed.substr(0, 255), entry.substr(0, 255)));
    // Only a cut at 255 stands for the whole: shorter is another name.
    EXPECT_FALSE(is_listed_name(listed.substr(0, 254), entry.substr(0, 255)));
    std::string other = listed.substr(0, 255);
    other[100] = 'x';
    EXPECT_FALSE(is_listed_name(other, entry.substr(0, 255)));
}

}  // namespace
}  // namespace quorlin
