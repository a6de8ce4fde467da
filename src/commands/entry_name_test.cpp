#include "entry_name.h"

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
        // Not in the usual places: found by their shapes.
        {"From x Wed Feb  9 22:02 MET 2000", "<Feb><09><2000><22:02>"},
        {"From x Wed, 9 Feb 2000 22:02:00 +0100", "<Feb><09><2000><22:02:00>"},
        {"From x Wed Feb 9, 2000, 22:02", "<Feb><09><2000><22:02>"},
        {"From x Sat, 08 jul 2000 10:27:08 +0200", "<jul><08><2000><10:27:08>"},
        {"From x Thu Jan  1 00:00 UTC 1970 extra", "<Jan><01><1970><00:00>"},
        {"From x 2000 Feb 9 9:05", "<Feb><09><2000><9:05>"},
        // A day must come right after or right before the month.
        {"From x Wed Feb xx 9 22:02 2000", "<Feb><xx><22:02><9>"},
        // Anything missing: by position, as they stand.
        {"From x Wed Feb  9 22:02 MET", "<Feb><09><MET><22:02>"},
        {"From x Wed Feb 9 22.02 MET 2000", "<Feb><09><MET><22.02>"},
        {"From x Wed Fev 9 22:02 MET 2000", "<Fev><09><MET><22:02>"},
        {"From x Wed Feb 123 22:02 MET 2000", "<Feb><0123><MET><22:02>"},
        {"From x Wed Feb  9 2:2 MET 2000", "<Feb><09><MET><2:2>"},
        {"From Feb 9 22:02 2000 x", "<22:02><02000><><x>"},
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
    // Each word is cut to 31 characters and the day gets a leading 0, so
    // the cut at 63 falls inside the day: 1 + 31 + 3 + 28.
    std::string expected(1, '<');
    expected.append(31, 'w').append("><0").append(28, 'w');
    EXPECT_EQ(date.view(), expected);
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
    }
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

}  // namespace
}  // namespace quorlin

namespace quorlin {
namespace {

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

struct time_case {
    std::string line;
    std::string date;  // empty: none
};

std::string date_of(bool found, const calendar_time& time) {
    if (!found) {
        return "";
    }
    numeric_date_text text;
    numeric_date(time, text);
    return std::string(text.view());
}

TEST(ListingDates, TheSeparatorsDateWhereItIsWhole) {
    const std::vector<time_case> cases = {
        {"From a Mon Mar 15 09:15:02 2004", "2004-03-15 09:15:02"},
        {"From a Sat Apr  1 9:05 2000", "2000-04-01 09:05:00"},
        {"From a mon DEC 31 23:59:59 1999", "1999-12-31 23:59:59"},
        // Found by shape: a time zone, or the order of a Date: header.
        {"From a Wed Feb  9 22:02 MET 2000", "2000-02-09 22:02:00"},
        {"From a Wed, 9 Feb 2000 22:02:00 +0100", "2000-02-09 22:02:00"},
        {"From a Fri Sep 12 19:57:26 1997 remote from x", "1997-09-12 19:57:26"},
        // Not whole, or out of range.
        {"From -", ""},
        {"From Russia with love", ""},
        {"From a Mon Mar 32 09:15:02 2004", ""},
        {"From a Mon Mar 0 09:15:02 2004", ""},
        {"From a Mon Mar 15 24:00:00 2004", ""},
        {"From a Mon Mar 15 09:60 2004", ""},
        {"From a Mon Mar 15 09:15:60 2004", ""},
        {"From a Mon Mar 15 09:15:02 04", ""},
        {"From a Mon Mrz 15 09:15:02 2004", ""},
        {"From a Mon Mar 15 2004", ""},
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.line);
        calendar_time time;
        EXPECT_EQ(date_of(separator_time(c.line, time), time), c.date);
    }
}

TEST(ListingDates, TheDateHeaderAsMailWritesIt) {
    const std::vector<time_case> cases = {
        {"Date: Fri, 9 Jun 2006 00:44:16 -0700", "2006-06-09 00:44:16"},
        {"Date: 30 Jun 2022 18:27:04 -0400", "2022-06-30 18:27:04"},
        {"Date: Wed, 20 Sep 1995 00:19:00 (EDT) -0400", "1995-09-20 00:19:00"},
        {"date:  Mon,  3 Aug 2020 22:40:55 +0700", "2020-08-03 22:40:55"},
        {"  DATE: Tuesday, 01 Apr 1997 16:55 -0800", "1997-04-01 16:55:00"},
        {"Date: Mon,03 Aug 2020 22:40:55", "2020-08-03 22:40:55"},
        {"Date: Mon, 01 Jan 0001 00:00:00 +0000", "0001-01-01 00:00:00"},
        // Years of two and three digits.
        {"Date: Thu, 9 Feb 00 22:02 +0100", "2000-02-09 22:02:00"},
        {"Date: 9 Feb 49 22:02", "2049-02-09 22:02:00"},
        {"Date: 9 Feb 50 22:02", "1950-02-09 22:02:00"},
        {"Date: 9 Feb 101 22:02", "2001-02-09 22:02:00"},
        // No date.
        {"Date: bogus", ""},
        {"Date:", ""},
        {"Date: Feb 9 2000 22:02", ""},  // not in mail's order
        {"Date: 9 Feb 2000", ""},
        {"Date: Fri, 31 Jun 2006 25:00:00", ""},
        {"Date: 9 Feb 2 22:02", ""},
        {"Date:Fri, 9 Jun 2006 00:44:16", ""},  // no white space after the colon
        {"Dates: Fri, 9 Jun 2006 00:44:16", ""},
        {"X-Date: Fri, 9 Jun 2006 00:44:16", ""},
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.line);
        calendar_time time;
        EXPECT_EQ(date_of(date_header_time(c.line, time), time), c.date);
    }
    EXPECT_TRUE(is_date_header("Date: bogus"));
    EXPECT_TRUE(is_date_header(" date:"));
    EXPECT_FALSE(is_date_header("Date:x"));
    EXPECT_FALSE(is_date_header("Date\x1A 9 Jun 2006 00:44:16"));  // Ctrl-Z is no colon
    EXPECT_FALSE(is_date_header("DATE\x1A"));
    EXPECT_FALSE(is_date_header("Received: Date: x"));
}

// The instant a Date: field names, its zone applied: what e dates a file
// with. Expected seconds worked out with `date -u -d '... UTC' +%s`.
TEST(ListingDates, TheDateHeaderZoneGivesTheInstant) {
    struct instant_case {
        std::string_view line;
        std::int64_t seconds;
    };
    const std::vector<instant_case> cases = {
        {"Date: Fri, 9 Jun 2006 00:44:16 -0700", 1149839056},        // 07:44:16 UTC
        {"Date: 30 Jun 2022 18:27:04 -0400", 1656628024},            // 22:27:04 UTC
        {"Date: Wed, 20 Sep 1995 00:19:00 (EDT) -0400", 811570740},  // comment first
        {"Date: Mon, 3 Aug 2020 22:40:55 GMT", 1596494455},
        {"Date: Mon, 3 Aug 2020 22:40:55 +0000 (UTC)", 1596494455},
        {"Date: Mon, 3 Aug 2020 22:40:55 edt", 1596494455 + 4 * 3600},
        {"Date: Mon, 3 Aug 2020 22:40:55 PST", 1596512455 + 3 * 3600},
        {"Date: Mon, 3 Aug 2020 22:40:55 +0530", 1596474655},
        {"Date: Mon, 3 Aug 2020 22:40:55 -0000", 1596494455},
        {"Date: Mon, 3 Aug 2020 22:40:55", 1596494455},         // no zone: UTC
        {"Date: Mon, 3 Aug 2020 22:40:55 MET", 1596494455},     // unknown: UTC
        {"Date: Mon, 3 Aug 2020 22:40:55 +0099", 1596494455},   // no zone
        {"Date: Mon, 3 Aug 2020 22:40:55, +0200", 1596487255},  // a comma before the zone
        {"Date: Mon, 3 Aug 2020 22:40:55 ,,", 1596494455},
        {"Date: Mon, 1 Jan 0001 00:00:00 +0000", -62135596800},
        {"Date: Tue, 1 Jan 1850 00:00:00", -3786825600},
        {"Date: Wed, 31 Dec 1969 23:59:59 +0000", -1},
    };
    for (const instant_case& c : cases) {
        SCOPED_TRACE(c.line);
        calendar_time time;
        ASSERT_TRUE(date_header_time(c.line, time));
        EXPECT_EQ(utc_seconds(time), c.seconds);
    }
}

// A message's date: its first Date: field, else its separator's date,
// else 1970-01-01 00:00:00.
TEST(ListingDates, AMessageIsDatedByItsFirstDateFieldThenItsSeparator) {
    struct message_case {
        std::string_view separator;
        std::vector<std::string_view> header;
        std::string_view date;
    };
    const std::vector<message_case> cases = {
        // A patch folder's placeholder separator date gives way.
        {"From 1234 Mon Sep 17 00:00:00 2001\n",
         {"From: A <a@x>\n", "Date: Tue, 3 Mar 2020 10:00:00 +0200\n"},
         "2020-03-03 10:00:00"},
        {"From a Mon Mar 15 09:15:02 2004\n", {"Subject: x\n"}, "2004-03-15 09:15:02"},
        {"From a\n", {"Subject: x\n"}, "1970-01-01 00:00:00"},
        {"From a\n", {"Date: Mon, 1 Jan 0001 00:00:00 +0000\r\n"}, "0001-01-01 00:00:00"},
        // Only the first Date: field counts.
        {"From a Mon Mar 15 09:15:02 2004\n",
         {"Date: soon\n", "Date: Tue, 3 Mar 2020 10:00:00 +0000\n"},
         "2004-03-15 09:15:02"},
        {"From a\n",
         {"Date: Tue, 3 Mar 2020 10:00:00\n", "Date: Wed, 4 Mar 2020 10:00:00\n"},
         "2020-03-03 10:00:00"},
        // Days a month does not have are no date.
        {"From a Mon Mar 15 09:15:02 2004\n",
         {"Date: 30 Feb 2020 10:00:00\n"},
         "2004-03-15 09:15:02"},
        {"From a Mon Feb 30 09:15:02 2004\n", {}, "1970-01-01 00:00:00"},
        {"From a Sun Feb 29 09:15:02 2004\n", {}, "2004-02-29 09:15:02"},
        // Lines that only look like one.
        {"From a\n", {"X-Date: Tue, 3 Mar 2020 10:00:00\n"}, "1970-01-01 00:00:00"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.separator);
        message_date date;
        start_message_date(date, c.separator);
        // As the scanner hands them over: only the lines of kind date.
        for (std::string_view line : c.header) {
            if (classify_line(line, true) == line_kind::date) {
                take_date_line(date, line);
            }
        }
        numeric_date_text text;
        numeric_date(date_of(date), text);
        EXPECT_EQ(text.view(), c.date);
    }
}

}  // namespace
}  // namespace quorlin
