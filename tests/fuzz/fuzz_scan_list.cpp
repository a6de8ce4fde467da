// Arbitrary folder bytes through the line scanner and the listings, checked
// against the folder model. The scanner's lines are the input cut where the
// model cuts it, each of the kind the model gives it; l prints two lines
// per message: the name its header section gives it, and a date line with
// its line count; v one line per message: its size, its date as numbers and
// its entry name. Which bytes a name cleans is the unit tests' table; here a
// name must come from the right lines, keep their letters and digits, and
// stay one file inside at most one folder (that e and d find the message by
// it is fuzz_extract_delete's).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "folder_model.h"
#include "fuzz_support.h"
#include "line_scanner.h"

namespace {

using namespace quorlin_fuzz;
using quorlin_test::folder_line;
using quorlin_test::numbered_message;

// The tool's name for the model's kind of line, to compare the two.
quorlin::line_kind tool_kind(quorlin_test::line_kind kind) {
    switch (kind) {
        case quorlin_test::line_kind::separator:
            return quorlin::line_kind::separator;
        case quorlin_test::line_kind::sender:
            return quorlin::line_kind::sender;
        case quorlin_test::line_kind::subject:
            return quorlin::line_kind::subject;
        case quorlin_test::line_kind::empty:
            return quorlin::line_kind::empty;
        case quorlin_test::line_kind::date:
            return quorlin::line_kind::date;
        case quorlin_test::line_kind::other:
            break;
    }
    return quorlin::line_kind::other;
}

void check_line_rules(std::string_view bytes, const std::vector<line_span>& lines,
                      const std::vector<folder_line>& model) {
    // Where lines end was checked against the model as they were scanned
    // (scan_lines); here, what each line is.
    expect(lines.size() == model.size(), "the scanner hands out the model's lines");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = bytes.substr(lines[i].offset, lines[i].size);
        bool begins = model[i].begins_text;
        expect(lines[i].begins_text == begins,
               "a line begins a text line when it is the first or follows an LF");
        // Both ways, so that a line's place cannot hide a fault in the rule.
        expect(quorlin::classify_line(line, begins) == tool_kind(model[i].kind),
               "a line's kind is the model's");
        expect(quorlin::classify_line(line, !begins) ==
                   tool_kind(quorlin_test::kind_of_line(line, !begins)),
               "a line's kind is the model's wherever it stands");
        // Where a line does not begin a text line, only its first word counts.
        expect(quorlin::classify_first_word(line) ==
                   tool_kind(quorlin_test::kind_of_line(line, false)),
               "a header line is known by its first word, as the model reads it");
    }
}

std::string_view line_at(std::string_view bytes, const std::vector<folder_line>& lines,
                         std::uint32_t number) {
    const folder_line& line = lines[number - 1];
    return bytes.substr(line.offset, line.size);
}

// A header line's text before the entry name cleans it: its line end and
// anything from a NUL on left out, and its first `prefix` bytes (the header
// name and one space) dropped unless the text is shorter.
std::string_view header_text(std::string_view line, std::size_t prefix) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    line = line.substr(0, line.find('\0'));
    if (line.size() >= prefix) {
        line.remove_prefix(prefix);
    }
    return line;
}

bool is_letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Cleaning puts one byte for each byte of the text, as many as `room`
// holds, and keeps letters and digits as they are.
void check_part(std::string_view part, std::string_view text, std::size_t room) {
    expect(part.size() == std::min(text.size(), room),
           "a name part holds its header's text byte for byte, cut to fit the name");
    for (std::size_t i = 0; i < part.size(); ++i) {
        expect(!is_letter_or_digit(text[i]) || part[i] == text[i],
               "a name part keeps its header's letters and digits");
    }
}

// An entry name: "SENDER/NUMBER!SUBJECT.eml", where SENDER comes from the
// header section's last sender line and is left out with its "/" when that
// gives no text, and SUBJECT from its first subject line. The name holds
// only printable ASCII other than the backslash, and its one "/" at most is
// the one after the sender part.
void check_name(std::string_view name_line, std::string_view bytes,
                const std::vector<folder_line>& lines, const numbered_message& m) {
    constexpr std::string_view suffix = ".eml";
    expect(name_line.size() > suffix.size() && name_line.ends_with(suffix),
           "an entry name ends in .eml");
    std::string_view name = name_line.substr(0, name_line.size() - suffix.size());
    expect(name.size() <= 255, "an entry name holds at most 255 bytes, and so each component");
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        expect(b > 0x20 && b < 0x80 && c != '\\',
               "an entry name holds no blank, control or high byte, nor a backslash");
    }
    std::string_view sender_text;
    if (m.sender_line != 0) {
        sender_text = header_text(line_at(bytes, lines, m.sender_line), 6);
    }
    std::string_view subject_text;
    if (m.subject_line != 0) {
        subject_text = header_text(line_at(bytes, lines, m.subject_line), 9);
    }
    std::string number = std::to_string(m.number) + "!";
    std::size_t fixed = number.size();  // what the name holds besides the subject part
    std::string_view rest = name;
    if (!sender_text.empty()) {
        std::size_t slash = name.find('/');
        expect(slash != std::string_view::npos, "a message with a sender has a sender folder");
        std::string_view sender = name.substr(0, slash);
        expect(sender != "." && sender != "..", "the sender folder is a plain name");
        // The sender part is cut first, so that "/", the number and "!" fit.
        check_part(sender, sender_text, 255 - 1 - number.size());
        rest = name.substr(slash + 1);
        fixed += sender.size() + 1;
    }
    expect(rest.find('/') == std::string_view::npos,
           "an entry name has no slash but the one after its sender part");
    expect(rest.starts_with(number), "the last component begins with the message's number and !");
    check_part(rest.substr(number.size()), subject_text, 255 - fixed);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Two digits from `low` to `high`.
bool two_digits_within(std::string_view text, int low, int high) {
    if (text.size() != 2 || !is_digit(text[0]) || !is_digit(text[1])) {
        return false;
    }
    int value = (text[0] - '0') * 10 + (text[1] - '0');
    return value >= low && value <= high;
}

// "YYYY-MM-DD HH:MM:SS" with each field in range.
bool is_numeric_date(std::string_view date) {
    return date.size() == 19 && is_digit(date[0]) && is_digit(date[1]) && is_digit(date[2]) &&
           is_digit(date[3]) && date[4] == '-' && two_digits_within(date.substr(5, 2), 1, 12) &&
           date[7] == '-' && two_digits_within(date.substr(8, 2), 1, 31) && date[10] == ' ' &&
           two_digits_within(date.substr(11, 2), 0, 23) && date[13] == ':' &&
           two_digits_within(date.substr(14, 2), 0, 59) && date[16] == ':' &&
           two_digits_within(date.substr(17, 2), 0, 59);
}

// The date v shows, by a rule of its own: the separator line's date as
// the listing's date line shows it, where that is a real date; else the date
// of the header section's first Date: line, where that is one; else the
// start of 1970.
struct date_by_rule {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

bool is_white(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool all_digits(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int value_of(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string lower(std::string_view word) {
    std::string text(word);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// 1 to 12 for a month's three-letter name in any case, else 0.
int month_by_name(std::string_view word) {
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m) {
        if (lower(word) == months[m]) {
            return m + 1;
        }
    }
    return 0;
}

// A day of one or two digits, a month name and a time h:mm or h:mm:ss (hh
// as well), each in range.
bool fill_date(std::string_view day, std::string_view month, int year, std::string_view time,
               date_by_rule& date) {
    if (day.empty() || day.size() > 2 || !all_digits(day) || month_by_name(month) == 0) {
        return false;
    }
    std::size_t colon = time.find(':');
    if (colon != 1 && colon != 2) {
        return false;
    }
    std::string_view hour = time.substr(0, colon);
    std::string_view rest = time.substr(colon + 1);
    std::string_view minute = rest.substr(0, 2), second = "0";
    if (rest.size() == 5 && rest[2] == ':') {
        second = rest.substr(3);
    } else if (rest.size() != 2) {
        return false;
    }
    if (!all_digits(hour) || minute.size() != 2 || !all_digits(minute) || second.empty() ||
        !all_digits(second)) {
        return false;
    }
    date_by_rule d;
    d.year = year;
    d.month = month_by_name(month);
    d.day = value_of(day);
    d.hour = value_of(hour);
    d.minute = value_of(minute);
    d.second = value_of(second);
    if (d.day < 1 || d.day > 31 || d.hour > 23 || d.minute > 59 || d.second > 59) {
        return false;
    }
    date = d;
    return true;
}

// The listing's date text "<Mon><DD><YYYY><time>" when its words make a
// date: the listing pads a one-digit day with a 0.
bool listed_date_by_rule(std::string_view text, date_by_rule& date) {
    if (text.size() < 18 || text.substr(0, 1) != "<" || text.substr(4, 2) != "><" ||
        text.substr(8, 2) != "><" || text.substr(14, 2) != "><" || text.back() != '>') {
        return false;
    }
    std::string_view year = text.substr(10, 4);
    return all_digits(year) && fill_date(text.substr(6, 2), text.substr(1, 3), value_of(year),
                                         text.substr(16, text.size() - 17), date);
}

// "Date: [weekday,] day month year time ...": words apart at white space
// and commas, a weekday being a word that begins with a weekday's three
// letters; a year of two digits is 20xx below 50 and 19xx from 50, one of
// three digits counts from 1900. What follows the time is not read.
bool date_line_by_rule(std::string_view line, date_by_rule& date) {
    line = line.substr(0, line.find('\0'));
    std::size_t i = 0;
    while (i < line.size() && is_white(line[i])) {
        ++i;
    }
    line.remove_prefix(i + 5);  // "Date:" in any case
    std::vector<std::string_view> words;
    i = 0;
    auto apart = [](char c) { return c == ',' || is_white(c); };
    while (i < line.size()) {
        if (apart(line[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < line.size() && !apart(line[i])) {
            ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    static constexpr std::string_view weekdays[] = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
    std::size_t first = 0;
    if (!words.empty() && words[0].size() >= 3 &&
        std::find(std::begin(weekdays), std::end(weekdays), lower(words[0].substr(0, 3))) !=
            std::end(weekdays)) {
        first = 1;
    }
    if (words.size() < first + 4) {
        return false;
    }
    std::string_view year = words[first + 2];
    if (year.size() < 2 || year.size() > 4 || !all_digits(year)) {
        return false;
    }
    int year_value = value_of(year);
    if (year.size() == 2) {
        year_value += year_value < 50 ? 2000 : 1900;
    } else if (year.size() == 3) {
        year_value += 1900;
    }
    return fill_date(words[first], words[first + 1], year_value, words[first + 3], date);
}

// Whether the day is one its month has: 30 days hath September, ...
bool day_in_month(const date_by_rule& date) {
    int days = 31;
    if (date.month == 4 || date.month == 6 || date.month == 9 || date.month == 11) {
        days = 30;
    } else if (date.month == 2) {
        bool leap = date.year % 400 == 0 || (date.year % 4 == 0 && date.year % 100 != 0);
        days = leap ? 29 : 28;
    }
    return date.day <= days;
}

// "YYYY-MM-DD HH:MM:SS" from the header section's first Date: line (empty
// without one) where it holds a date, else from the listing's date text
// (without the count), else 1970-01-01 00:00:00.
std::string numeric_date_by_rule(std::string_view listed_date, std::string_view date_line) {
    date_by_rule date;
    if (!(!date_line.empty() && date_line_by_rule(date_line, date) && day_in_month(date)) &&
        !(listed_date_by_rule(listed_date, date) && day_in_month(date))) {
        date = date_by_rule{};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month,
                  date.day, date.hour, date.minute, date.second);
    return text;
}

// The header section's first Date: line, as the scanner handed it out;
// empty without one.
std::string_view first_date_line(std::string_view bytes, const std::vector<folder_line>& lines,
                                 const numbered_message& m) {
    for (std::uint32_t n = m.number + 1; n <= m.header_last; ++n) {
        std::string_view line = line_at(bytes, lines, n);
        if (quorlin_test::first_word_upper(line) == "DATE:") {
            return line;
        }
    }
    return {};
}

// v: a line per message, in the listing's order, "%12llu DATE NAME.eml".
void check_sizes_listing(std::string_view bytes, const std::vector<folder_line>& lines,
                         const std::vector<numbered_message>& messages,
                         const std::vector<std::string_view>& names,
                         const std::vector<std::string_view>& listed_dates) {
    captured_run run = run_captured({"v", folder_file});
    // A file whose first line that is not blank (after a byte order mark)
    // is no separator line is no mail folder: v refuses it.
    const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t first = start;
    std::size_t line_end = first;
    for (;;) {
        std::size_t lf = bytes.find('\n', first);
        std::string_view line = bytes.substr(first, lf == std::string_view::npos ? lf : lf - first);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos ||
            lf == std::string_view::npos) {
            line_end = lf;
            break;
        }
        first = lf + 1;
    }
    std::string_view first_line =
        bytes.substr(first, line_end == std::string_view::npos ? line_end : line_end - first);
    bool blank = first_line.find_first_not_of(" \t\r") == std::string_view::npos;
    bool is_folder = blank || (first_line.starts_with("From ") &&
                               (first == start || quorlin_test::begins_text_line(bytes, first)));
    if (!is_folder) {
        expect(run.status == 1 && run.out.empty(), "v refuses a file that is no mail folder");
        return;
    }
    expect(run.status == 0, "a readable folder lists with sizes");
    std::vector<std::string_view> out = split_lines(run.out);
    expect(out.size() == messages.size(), "v prints one line per message");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const numbered_message& m = messages[i];
        char size[32];
        std::snprintf(size, sizeof size, "%12llu ",
                      static_cast<unsigned long long>(m.end - m.start));
        std::string_view line = out[i];
        expect(line.starts_with(size), "v gives the message's size in 12 columns first");
        line.remove_prefix(std::string_view(size).size());
        expect(line.size() > 20 && line[19] == ' ' && line.substr(20) == names[i],
               "v ends each line with the entry name as l prints it");
        std::string_view date = line.substr(0, 19);
        expect(is_numeric_date(date), "v's date is YYYY-MM-DD HH:MM:SS, each field in range");
        std::string expected =
            numeric_date_by_rule(listed_dates[i], first_date_line(bytes, lines, m));
        if (date != expected) {
            std::fprintf(stderr, "message at line %u: v shows %.19s, the rule gives %s\n",
                         static_cast<unsigned>(m.number), date.data(), expected.c_str());
        }
        expect(date == expected,
               "v's date is the first Date: line's, else the separator's, else 1970's");
    }
}

void check_listing(std::string_view bytes, const std::vector<folder_line>& lines) {
    put_file(folder_file, bytes);
    captured_run run = run_captured({"l", folder_file});
    expect(run.status == 0, "a readable folder lists");
    std::vector<numbered_message> messages = quorlin_test::numbered_messages(bytes);
    std::vector<std::string_view> out = split_lines(run.out);
    std::vector<std::string_view> names, listed_dates;
    expect(out.size() == 2 * messages.size(), "two lines per message");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const numbered_message& m = messages[i];
        check_name(out[2 * i], bytes, lines, m);
        names.push_back(out[2 * i]);
        // The count runs to the first subject line, else to the header
        // section's last line.
        std::uint32_t to = m.subject_line != 0 ? m.subject_line : m.header_last;
        std::string_view date_line = out[2 * i + 1];
        std::string count = " " + std::to_string(to - m.number);
        expect(date_line.size() > count.size() && date_line.front() == '<' &&
                   date_line.ends_with(count),
               "the date line ends with the line count");
        expect(date_line.size() - count.size() <= 63, "the date text holds at most 63 characters");
        listed_dates.push_back(date_line.substr(0, date_line.size() - count.size()));
    }
    check_sizes_listing(bytes, lines, messages, names, listed_dates);
}

// Hash of the input's first bytes: what varies the reads and the passes, the
// same on every run of one input.
std::uint32_t input_seed(std::string_view bytes) {
    std::uint32_t state = 2166136261u;
    for (char c : bytes.substr(0, 64)) {
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return state;
}

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The bytes in pieces of varying size, as from a pipe: the read end of a
// packet socket, which hands each piece to one read, so the pieces are the
// same on every run.
int socket_in_pieces(std::string_view bytes) {
    int ends[2];
    expect(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
           "a socket pair");
    std::uint32_t state = input_seed(bytes);
    std::size_t average = bytes.size() / 40 + 1;
    std::size_t offset = 0;
    for (int pieces = 0; offset < bytes.size(); ++pieces) {
        std::size_t n = 1 + next_random(state) % (2 * average);
        if (n > bytes.size() - offset || pieces == 100) {
            n = bytes.size() - offset;
        }
        expect(::write(ends[0], bytes.data() + offset, n) == static_cast<ssize_t>(n),
               "the socket takes every piece");
        offset += n;
    }
    ::close(ends[0]);
    return ends[1];
}

// The lines must not depend on how the reads fall.
std::vector<line_span> scan_in_pieces(std::string_view bytes) {
    int fd = socket_in_pieces(bytes);
    std::vector<line_span> lines;
    quorlin::line_scanner scanner(fd);
    std::string_view line;
    std::size_t offset = 0;
    quorlin::scan_status status;
    while ((status = scanner.read_line(line)) == quorlin::scan_status::line) {
        expect(line == bytes.substr(offset, line.size()), "lines are the input's bytes in order");
        lines.push_back({offset, line.size(), scanner.line_begins_text()});
        offset += line.size();
    }
    expect(status == quorlin::scan_status::end && offset == bytes.size(),
           "short reads lose nothing");
    ::close(fd);
    return lines;
}

// Lines passed over in bulk, as the listing and the selection do, must be
// the same lines read one by one: skips of varying length, passes to the
// next line that matters in a header section or a body, or to the next
// header line of note, and reads between them.
void check_passes(int fd, std::string_view bytes, const std::vector<line_span>& lines,
                  const std::vector<folder_line>& model, std::uint32_t state) {
    quorlin::line_scanner scanner(fd);
    std::size_t next = 0;  // the index of the next line to come
    for (;;) {
        std::uint32_t choice = next_random(state);
        if (choice % 3 == 0) {
            std::uint32_t count = (choice >> 2) % 4 == 0 ? UINT32_MAX : 1 + (choice >> 4) % 16;
            quorlin::scan_status status = scanner.skip_lines(count);
            bool all_there = count <= lines.size() - next;
            std::size_t reached = all_there ? next + count : lines.size();
            expect(status == (all_there ? quorlin::scan_status::line : quorlin::scan_status::end),
                   "a skip ends early only at the end of the input");
            expect(scanner.line_number() == reached, "a skip counts the lines it passes");
            if (reached < lines.size()) {
                expect(scanner.next_line_offset() == lines[reached].offset,
                       "a skip ends where a line starts");
            }
            next = reached;
            continue;
        }
        // The line to come: the next one, in a body the next separator, or
        // for a reader of header lines of note the next line of another
        // kind than `other`.
        bool body = choice % 3 == 1 && (choice >> 2) % 2 == 0;
        bool of_note = choice % 3 == 1 && (choice >> 2) % 4 == 1;
        std::size_t want = next;
        while (body && want < lines.size() &&
               model[want].kind != quorlin_test::line_kind::separator) {
            ++want;
        }
        while (of_note && want < lines.size() &&
               model[want].kind == quorlin_test::line_kind::other) {
            ++want;
        }
        std::string_view line;
        quorlin::line_kind kind = quorlin::line_kind::other;
        quorlin::scan_status status;
        if (choice % 3 != 1) {
            status = scanner.read_line(line);
        } else if (body) {
            status = scanner.skip_to_separator(line);
            kind = quorlin::line_kind::separator;
        } else if (of_note) {
            status = scanner.read_header_line_of_note(line, kind);
        } else {
            status = scanner.read_header_line(line, kind);
        }
        if (want == lines.size()) {
            expect(status == quorlin::scan_status::end, "passes and reads end with the input");
            expect(scanner.line_number() == lines.size(), "every line passed is counted");
            return;
        }
        expect(status == quorlin::scan_status::line, "a line is read after passes");
        const line_span& span = lines[want];
        next = want + 1;
        expect(line == bytes.substr(span.offset, span.size) && scanner.line_number() == next,
               "a line read after a pass is the next line that matters");
        expect(scanner.line_begins_text() == model[want].begins_text,
               "after a pass, whether a line begins a text line is still known");
        expect(choice % 3 != 1 || kind == tool_kind(model[want].kind),
               "a line that matters has its kind");
    }
}

bool same_lines(const std::vector<line_span>& a, const std::vector<line_span>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].size != b[i].size ||
            a[i].begins_text != b[i].begins_text) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    put_file(folder_file, bytes);
    std::vector<line_span> lines = scan_lines(folder_file, bytes);
    std::vector<folder_line> model = quorlin_test::folder_lines(bytes);
    check_line_rules(bytes, lines, model);
    check_listing(bytes, model);

    expect(same_lines(lines, scan_in_pieces(bytes)), "lines do not depend on how reads fall");

    std::uint32_t seed = input_seed(bytes);
    int fd = open_scratch_file(folder_file);
    check_passes(fd, bytes, lines, model, seed);
    ::close(fd);
    fd = socket_in_pieces(bytes);
    check_passes(fd, bytes, lines, model, seed ^ 0x5bd1e995u);
    ::close(fd);
    return 0;
}
