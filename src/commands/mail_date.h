// Dates as mail writes them: the date words of a separator line, the Date:
// header field, the calendar between them and seconds since 1970, and the
// forms the tool writes a date in: the listing's date line, v's numbers and
// the date of a separator line it makes up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "characters.h"
#include "fixed_text.h"
#include "line_scanner.h"

namespace quorlin {

// What ends a word of header text besides white space.
enum class word_breaks {
    spaces,              // white space alone: a separator line, a From: field
    spaces_and_commas,   // a comma too: "Fri, 9 Jun 2006"
    commas_and_comments  // and a comment "(...)" is passed over: "(EDT) -0400"
};

// Where the words of a text are taken from next, one after another: every
// date parser and the From: field's address reader split words with it.
struct word_cursor {
    std::string_view text;
    std::size_t at = 0;
    word_breaks breaks = word_breaks::spaces;
};

// The next word; empty once none is left, `at` then at the text's end.
// Inlined even where the compiler would rather call it (at -O2 v took 13 %
// longer on small messages), so that where the kind of text is known its
// tests fold away: every message's Date: field is split with it.
[[gnu::always_inline]] inline std::string_view next_word(word_cursor& cursor) {
    const word_breaks breaks = cursor.breaks;
    auto ends_word = [breaks](char c) {
        return is_space(static_cast<unsigned char>(c)) ||
               (breaks != word_breaks::spaces && c == ',') ||
               (breaks == word_breaks::commas_and_comments && c == '(');
    };
    // Counted in a local: the text's bytes might alias the cursor, which
    // would keep a store per byte.
    const std::string_view text = cursor.text;
    std::size_t i = cursor.at;
    while (i < text.size() && ends_word(text[i])) {
        // Only where comments are passed over does a "(" end a word.
        if (text[i] == '(') {
            std::size_t close = text.find(')', i);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            ++i;
        }
    }
    std::size_t start = i;
    while (i < text.size() && !ends_word(text[i])) {
        ++i;
    }
    cursor.at = i;
    return text.substr(start, i - start);
}

// Up to `most` next words into `words`, as next_word takes them; returns
// how many there were.
std::size_t split_words(word_cursor& cursor, std::string_view* words, std::size_t most);

// What follows the last word taken.
inline std::string_view rest_of(const word_cursor& cursor) {
    return cursor.text.substr(cursor.at);
}

// A date and a time of day as written, with no time zone applied.
struct calendar_time {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = -1;      // as written, 0 for Sunday; -1 where none was
    int zone_minutes = 0;  // east of UTC as written; 0 where none was
};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day);
// The year, month and day `days` after 1970-01-01, into `time`.
void civil_from_days(std::int64_t days, calendar_time& time);
int days_in_month(int year, int month);
// 0 for Sunday.
int weekday_from_days(std::int64_t days);
// Seconds since 1970-01-01 00:00:00 UTC: the time less its zone's offset.
std::int64_t utc_seconds(const calendar_time& time);

inline constexpr std::size_t date_field_limit = 63;
using date_text = fixed_text<date_field_limit>;

// "<month><day><year><time>" from a separator line (line end stripped).
// Words 4 to 7 give them where they have the usual shapes; otherwise they
// are found by shape among the words after the sender (a separator with a
// time zone, or in the order of a Date: header), and where even that fails
// words 4 to 7 give them as they are. A day that is not two characters long
// gets a leading 0, missing words are empty, and the whole is cut to 63
// characters.
void date_field(std::string_view line, date_text& date);

// The separator line's date, from the words date_field takes, where they
// make one: a month name, a day from 1 to 31, a year of four digits and a
// time h:mm or h:mm:ss (seconds 00 when absent) within the day.
bool separator_time(std::string_view line, calendar_time& time);
// Whether the line is a Date: header line: its first word is "Date:", in
// any case, with white space or the line end after it; the scanner's rule.
bool is_date_header(std::string_view line);
// The date of a Date: header line as mail writes it: an optional weekday,
// the day, the month name, the year (two- and three-digit years read as
// mail has always read them: 00-49 as 20xx, the rest from 1900), the time,
// valid as for separator_time, and an optional zone: +hhmm or -hhmm, or
// one of the names UT, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST and PDT;
// any other word there counts as UTC, and what follows is not read. The
// weekday is kept where one is written.
bool date_header_time(std::string_view line, calendar_time& time);

// A message's date, as v shows it and as e dates the file it writes: its
// header section's first Date: field where that holds a date (mail
// programs show it, and folders of patches carry one placeholder date on
// every separator line), else the separator line's date words where they
// make one, else 1970-01-01 00:00:00.
// The separator line is kept and read only where the Date: field does not
// give the date, which in most mail it does.
struct message_date {
    calendar_time in_field;
    bool in_field_valid = false;
    bool date_field_due = false;  // no Date: field met yet
    fixed_text<line_limit> separator;
};
void start_message_date(message_date& date, std::string_view separator_line);
// Takes a date line (line_kind::date) of the message's header section;
// only the first counts.
void take_date_line(message_date& date, std::string_view line);
calendar_time date_of(const message_date& date);

// "YYYY-MM-DD HH:MM:SS".
using numeric_date_text = fixed_text<19>;
void numeric_date(const calendar_time& time, numeric_date_text& text);

// A separator line's date, "Www Mmm dd hh:mm:ss yyyy", with the day padded
// by a space.
using separator_date_text = fixed_text<24>;
// From a Date: header line, as written: no time zone applied, its weekday
// where it names one. False where the line gives no real date.
bool separator_date_of(std::string_view date_line, separator_date_text& text);
// From seconds since 1970 in UTC.
void separator_date_at(std::int64_t seconds, separator_date_text& text);

}  // namespace quorlin
