// Entry names and date lines of the listing: "<sender>/<number>!<subject>"
// cleaned so it can serve as a file name, and "<month><day><year><time>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files.h"
#include "line_scanner.h"

namespace quorlin {

inline constexpr std::size_t entry_name_limit = 255;
inline constexpr std::size_t date_field_limit = 63;
inline constexpr std::size_t sender_prefix_length = 6;   // "From: "
inline constexpr std::size_t subject_prefix_length = 9;  // "Subject: "

// A text of bounded length in a fixed buffer.
template <std::size_t Capacity>
struct fixed_text {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    std::string_view view() const { return std::string_view(bytes.data(), size); }
    void clear() { size = 0; }
    // Appends what fits; the rest is cut.
    void append(std::string_view text) {
        std::size_t n = text.size() < Capacity - size ? text.size() : Capacity - size;
        if (n > 0) {
            std::memcpy(bytes.data() + size, text.data(), n);
            size += n;
        }
    }
};

using name_text = fixed_text<entry_name_limit>;
using date_text = fixed_text<date_field_limit>;

// Replaces the bytes a file name cannot hold, in place.
void sanitize_name(char* text, std::size_t size);

// The text less its first n characters; the whole text when it is shorter.
std::string_view drop_prefix(std::string_view text, std::size_t n);

// The cleaned part of a sender or subject header line (its line end already
// stripped; `header` says which): the text up to the first NUL, sanitised,
// "From: " or "Subject: " dropped. A sender part that is "." or ".." has its
// dots turned into "_".
void header_part(std::string_view line, line_kind header, name_text& part);

// "<month><day><year><time>" from a separator line (line end stripped).
// Words 4 to 7 give them where they have the usual shapes; otherwise they
// are found by shape among the words after the sender (a separator with a
// time zone, or in the order of a Date: header), and where even that fails
// words 4 to 7 give them as they are. A day that is not two characters long
// gets a leading 0, missing words are empty, and the whole is cut to 63
// characters.
void date_field(std::string_view line, date_text& date);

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
int days_in_month(int year, int month);
// Seconds since 1970-01-01 00:00:00 UTC: the time less its zone's offset.
std::int64_t utc_seconds(const calendar_time& time);

// The separator line's date, from the words date_field takes, where they
// make one: a month name, a day from 1 to 31, a year of four digits and a
// time h:mm or h:mm:ss (seconds 00 when absent) within the day.
bool separator_time(std::string_view line, calendar_time& time);
// Whether the line is a Date: header line: its first word is "Date:", in
// any case, with white space or the line end after it.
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

// "<sender>/<number>!<subject>", or "<number>!<subject>" for an empty
// sender, cut to 255 characters; the sender is cut first so that "/", the
// number and "!" always fit.
void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name);
// The same name written at `out`, which has room for entry_name_limit
// bytes; returns where it ends.
char* write_entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                       char* out);

// One message's entry as the listing shows it, gathered from its header
// section: the last sender header line names the sender, the first subject
// header line the subject.
struct message_entry {
    std::uint32_t number = 0;        // the separator line's
    std::uint32_t subject_line = 0;  // the first subject header line's; 0 without one
    name_text sender;
    name_text subject;
};

// Starts the entry of the message whose separator line is line `number`.
void start_entry(message_entry& entry, std::uint32_t number);
// Takes a sender or subject header line of the entry's header section, line
// `number` of the folder.
void take_header_line(message_entry& entry, line_kind kind, std::string_view line,
                      std::uint32_t number);
// The entry's name, "<sender>/<number>!<subject>" without ".eml".
void entry_name(const message_entry& entry, name_text& name);
char* write_entry_name(const message_entry& entry, char* out);

// Whether a byte separates the components of a name: "/", and on Windows
// the backslash as well. A listed name never holds a backslash: cleaning
// turns each into "!".
inline bool is_name_separator(char c) {
    return c == '/' || (os_backslash_separates && c == '\\');
}

// Whether a name with its sender part is the entry called `name` (without
// ".eml") as the listing prints it: sender part, "/", number, "!", subject
// part and ".eml", the "/" written with any name separator. A name cut to
// the first name_limit bytes matches an entry that begins with it.
bool is_listed_name(std::string_view given, std::string_view name);

// Whether a file name has the shape the listing prints: it holds a "!" and
// ends in ".eml".
bool has_entry_shape(std::string_view file_name);
// Whether a file name of that shape still names the entry called `name`
// (without ".eml"): its text after the first "!" is the entry's subject
// part and ".eml".
bool names_entry(std::string_view file_name, std::string_view name);

}  // namespace quorlin
