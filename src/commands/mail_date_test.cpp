#include "mail_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorlin {
namespace {

struct words_case {
    std::string text;
    word_breaks breaks;
    std::vector<std::string> words;
};

TEST(WordCursor, WordsEndWhereTheirKindOfTextSaysSo) {
    const std::vector<words_case> cases = {
        {"", word_breaks::spaces, {}},
        {" \t\r\n", word_breaks::spaces, {}},
        {"  From  ann\tMon ", word_breaks::spaces, {"From", "ann", "Mon"}},
        {"a\vb\fc\rd\ne", word_breaks::spaces, {"a", "b", "c", "d", "e"}},
        {std::string("a\0b c", 5), word_breaks::spaces, {std::string("a\0b", 3), "c"}},
        {"Fri, 9 Jun 2006", word_breaks::spaces, {"Fri,", "9", "Jun", "2006"}},
        {"Fri, 9 Jun 2006", word_breaks::spaces_and_commas, {"Fri", "9", "Jun", "2006"}},
        {",,a,,b ,", word_breaks::spaces_and_commas, {"a", "b"}},
        {"a(b) c", word_breaks::spaces_and_commas, {"a(b)", "c"}},
        {"(EDT) -0400", word_breaks::commas_and_comments, {"-0400"}},
        {"a(b c)d", word_breaks::commas_and_comments, {"a", "d"}},
        {" , (x) ,y", word_breaks::commas_and_comments, {"y"}},
        {"(never closed x", word_breaks::commas_and_comments, {}},
        {"a)b", word_breaks::commas_and_comments, {"a)b"}},
    };
    for (const words_case& c : cases) {
        SCOPED_TRACE(c.text);
        word_cursor one_by_one{c.text, 0, c.breaks};
        std::vector<std::string> words;
        for (std::string_view word = next_word(one_by_one); !word.empty();
             word = next_word(one_by_one)) {
            words.emplace_back(word);
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(one_by_one.at, c.text.size());

        word_cursor at_once{c.text, 0, c.breaks};
        std::string_view taken[8];
        std::size_t count = split_words(at_once, taken, 8);
        EXPECT_EQ(std::vector<std::string>(taken, taken + count), c.words);
        EXPECT_EQ(at_once.at, c.text.size());
    }
}

TEST(WordCursor, TheRestFollowsTheLastWordTaken) {
    word_cursor words{" Date:\t Fri, 9 Jun"};
    EXPECT_EQ(next_word(words), "Date:");
    EXPECT_EQ(rest_of(words), "\t Fri, 9 Jun");
    std::string_view two[2];
    EXPECT_EQ(split_words(words, two, 2), 2U);
    EXPECT_EQ(two[1], "9");
    EXPECT_EQ(rest_of(words), " Jun");
    EXPECT_EQ(split_words(words, two, 2), 1U);
    EXPECT_EQ(two[0], "Jun");
    EXPECT_EQ(rest_of(words), "");
}

// Texts of up to 64 bytes are split from a mask of their white space, longer
// ones byte by byte: words made up here, joined with white space of every
// kind, must come back as they were on either side of that length, taken at
// once or a few at a time.
TEST(WordCursor, ShortAndLongTextsSplitAlike) {
    const std::string_view gaps[] = {" ", "\t", "  ", "\r\n", " \v\f "};
    for (std::size_t length = 0; length <= 140; ++length) {
        for (std::size_t lead = 0; lead < 2; ++lead) {
            // Words of one to seven letters until the text is `length` long.
            std::vector<std::string> expected;
            std::string text(std::min(lead, length), ' ');
            for (std::size_t k = 0; text.size() < length; ++k) {
                if (!text.empty()) {
                    std::string_view gap = gaps[k % 5];
                    if (text.size() + gap.size() >= length) {
                        text.append(length - text.size(), ' ');
                        break;
                    }
                    text += gap;
                }
                std::string word(std::min<std::size_t>(1 + k % 7, length - text.size()),
                                 static_cast<char>('a' + k % 26));
                text += word;
                expected.push_back(word);
            }
            ASSERT_EQ(text.size(), length);
            SCOPED_TRACE("length " + std::to_string(length) + ", lead " + std::to_string(lead));

            std::vector<std::string_view> all(expected.size() + 1);
            word_cursor at_once{text};
            ASSERT_EQ(split_words(at_once, all.data(), all.size()), expected.size());
            EXPECT_EQ(std::vector<std::string>(all.begin(), all.end() - 1), expected);

            word_cursor in_threes{text};
            std::vector<std::string> taken;
            std::string_view three[3];
            for (std::size_t n; (n = split_words(in_threes, three, 3)) > 0;) {
                taken.insert(taken.end(), three, three + n);
                if (n == 3) {
                    // Stopped right after its last word.
                    EXPECT_EQ(three[2].data() + three[2].size(), text.data() + in_threes.at);
                }
            }
            EXPECT_EQ(taken, expected);
            EXPECT_EQ(in_threes.at, text.size());
        }
    }
}

// Worked out by hand from 1970-01-01, a Thursday: 30 years with 7 leap days
// to 2000, 719162 days back to the year 1, 2^31 seconds in 2038.
TEST(Calendar, DaysSince1970AndWeekdays) {
    struct day_case {
        int year, month, day;
        std::int64_t days;
        int weekday;
    };
    const std::vector<day_case> cases = {
        {1970, 1, 1, 0, 4},      {1969, 12, 31, -1, 3},   {1970, 3, 1, 59, 0},
        {2000, 1, 1, 10957, 6},  {2000, 2, 29, 11016, 2}, {2000, 3, 1, 11017, 3},
        {1900, 3, 1, -25508, 4}, {1, 1, 1, -719162, 1},   {2038, 1, 19, 24855, 2},
        {2100, 3, 1, 47541, 1},
    };
    for (const day_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days);
        EXPECT_EQ(weekday_from_days(c.days), c.weekday);
        calendar_time time;
        civil_from_days(c.days, time);
        EXPECT_EQ(time.year, c.year);
        EXPECT_EQ(time.month, c.month);
        EXPECT_EQ(time.day, c.day);
    }
}

TEST(Calendar, DaysInMonth) {
    struct month_case {
        int year, month, days;
    };
    const std::vector<month_case> cases = {
        {2023, 1, 31}, {2023, 2, 28}, {2023, 4, 30}, {2023, 12, 31}, {2024, 2, 29},
        {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2400, 2, 29},
    };
    for (const month_case& c : cases) {
        EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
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

}  // namespace
}  // namespace quorlin
