#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dispatch.h"
#include "line_rules.h"
#include "line_scanner.h"
#include "platform.h"

namespace quorlin_fuzz {

namespace fs = std::filesystem;

namespace {

fs::path scratch;

void remove_scratch() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

std::string in_scratch(const char* name) {
    return (scratch / name).string();
}

}  // namespace

void make_scratch_directory() {
    if (!scratch.empty()) {
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "quorlin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = pattern;
    std::atexit(remove_scratch);
}

void put_file(const char* name, std::string_view bytes) {
    std::ofstream out(in_scratch(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    expect(out.good(), "the scratch file can be written");
}

std::string get_file(const char* name) {
    std::ifstream in(in_scratch(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> scratch_entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch)) {
        std::string name = entry.path().filename().string();
        if (name != stdout_file) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void remove_all_but(const std::vector<std::string>& keep) {
    for (const std::string& name : scratch_entries()) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
            std::error_code ignored;
            fs::remove(scratch / name, ignored);
        }
    }
}

captured_run run_captured(const std::vector<std::string>& arguments) {
    std::fflush(stdout);
    // libFuzzer's own relative paths (inputs, artifacts) stay as they were.
    int saved_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    int out =
        ::open(in_scratch(stdout_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    expect(saved_dir >= 0 && saved_out >= 0 && saved_err >= 0 && out >= 0 && null >= 0,
           "descriptors to redirect");
    expect(::chdir(scratch.c_str()) == 0, "the scratch folder can be entered");
    ::dup2(out, 1);
    ::dup2(null, 2);
    std::vector<std::string> words = {"quorlin"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    captured_run run;
    // An exception that escapes the front end would end the program with
    // standard error still on /dev/null, so the report would be lost.
    std::string escaped;
    try {
        run.status = quorlin::quorlin_main(static_cast<int>(words.size()), argv.data());
    } catch (const std::exception& e) {
        escaped = e.what();
    } catch (...) {
        escaped = "an exception of unknown type";
    }
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    if (!escaped.empty()) {
        std::fprintf(stderr, "the command \"%s\" let an exception escape: %s\n", words[1].c_str(),
                     escaped.c_str());
        expect(false, "no exception escapes the front end");
    }
    expect(::fchdir(saved_dir) == 0, "the first folder can be entered again");
    ::close(saved_dir);
    ::close(saved_out);
    ::close(saved_err);
    ::close(out);
    ::close(null);
    run.out = get_file(stdout_file);
    return run;
}

int open_scratch_file(const char* name) {
    int fd = quorlin::os_open_read(in_scratch(name).c_str());
    expect(fd >= 0, "the scratch file can be opened");
    return fd;
}

std::vector<line_span> scan_lines(const char* name, std::string_view bytes) {
    std::vector<line_span> lines;
    int fd = open_scratch_file(name);
    quorlin::line_scanner scanner(fd);
    std::size_t offset = 0;
    std::string_view line;
    quorlin::scan_status status;
    while ((status = scanner.read_line(line)) == quorlin::scan_status::line) {
        expect(line == bytes.substr(offset, line.size()), "lines are the file's bytes in order");
        lines.push_back({offset, line.size(), scanner.line_begins_text()});
        offset += line.size();
    }
    expect(offset == bytes.size(), "the lines hold the whole file");
    std::vector<std::size_t> starts;
    for (const line_span& span : lines) {
        starts.push_back(span.offset);
    }
    expect(starts == quorlin_test::line_starts(std::string(bytes)),
           "lines start where the line rule says: after LF or after 510 characters, CR LF "
           "counting as one");
    expect(status == quorlin::scan_status::end, "a regular file reads to its end");
    expect(scanner.line_number() == lines.size(), "every line is counted once");
    quorlin::os_close(fd);
    return lines;
}

bool begins_text_by_rule(std::string_view bytes, std::size_t offset) {
    return offset == 0 || bytes[offset - 1] == '\n';
}

namespace {

bool is_white(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The first word of the line, upper-cased: white space first is skipped, and
// white space, a NUL or the line's end ends it (a NUL before it leaves none).
std::string first_word_upper(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_white(line[i])) {
        ++i;
    }
    std::string word;
    for (; i < line.size() && line[i] != '\0' && !is_white(line[i]); ++i) {
        char c = line[i];
        word += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

// A header line's text as the entry name holds it: line end and anything from
// a NUL on left out, the header name and one space dropped (unless the text is
// shorter), at most 255 characters, and every byte a file name cannot hold
// replaced.
std::string name_part(std::string_view line, std::size_t prefix, bool is_sender) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    line = line.substr(0, line.find('\0'));
    if (line.size() >= prefix) {
        line.remove_prefix(prefix);
    }
    line = line.substr(0, 255);
    std::string part;
    for (char c : line) {
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '"') {
            part += '\'';
        } else if (c == '*' || c == '/' || c == ':' || c == '?' || c == '\\' || c == '|') {
            part += '!';
        } else if (c == '<') {
            part += '(';
        } else if (c == '>') {
            part += ')';
        } else if (b <= 0x20 || b >= 0x80) {
            part += '_';
        } else {
            part += c;
        }
    }
    if (is_sender && (part == "." || part == "..")) {
        part.assign(part.size(), '_');
    }
    return part;
}

}  // namespace

quorlin::line_kind line_kind_by_rule(std::string_view line, bool begins_text) {
    if (begins_text && line.substr(0, 5) == "From ") {
        return quorlin::line_kind::separator;
    }
    if (begins_text && (line == "\n" || line == "\r\n")) {
        return quorlin::line_kind::empty;
    }
    std::string word = first_word_upper(line);
    if (word == "FROM:") {
        return quorlin::line_kind::sender;
    }
    if (word == "SUBJECT:") {
        return quorlin::line_kind::subject;
    }
    return quorlin::line_kind::other;
}

std::vector<quorlin::line_kind> line_kinds_by_rule(std::string_view bytes,
                                                   const std::vector<line_span>& lines) {
    std::vector<quorlin::line_kind> kinds;
    for (const line_span& span : lines) {
        kinds.push_back(line_kind_by_rule(bytes.substr(span.offset, span.size),
                                          begins_text_by_rule(bytes, span.offset)));
    }
    return kinds;
}

std::vector<expected_message> messages_by_rule(std::string_view bytes,
                                               const std::vector<line_span>& lines,
                                               const std::vector<quorlin::line_kind>& kinds) {
    using quorlin::line_kind;
    std::vector<expected_message> messages;
    for (std::size_t s = 0; s < lines.size(); ++s) {
        if (kinds[s] != line_kind::separator) {
            continue;
        }
        expected_message m;
        m.number = static_cast<std::uint32_t>(s + 1);
        m.start = lines[s].offset;
        // The header section: the separator line and the lines before the
        // first empty line, the next separator line or the end.
        std::size_t h = s + 1;
        while (h < lines.size() && kinds[h] != line_kind::empty &&
               kinds[h] != line_kind::separator) {
            ++h;
        }
        std::size_t e = h;
        while (e < lines.size() && kinds[e] != line_kind::separator) {
            ++e;
        }
        m.end = e < lines.size() ? lines[e].offset : bytes.size();

        std::string sender, subject;
        std::uint32_t subject_line = 0;
        for (std::size_t i = s + 1; i < h; ++i) {
            std::string_view line = bytes.substr(lines[i].offset, lines[i].size);
            if (kinds[i] == line_kind::sender) {
                sender = name_part(line, 6, true);  // the last one counts
            } else if (kinds[i] == line_kind::subject && subject_line == 0) {
                subject = name_part(line, 9, false);  // the first one counts
                subject_line = static_cast<std::uint32_t>(i + 1);
            } else if (!m.has_date_line && first_word_upper(line) == "DATE:") {
                m.has_date_line = true;
                m.date_line = line;
            }
        }
        // h is the number of the section's last line.
        m.count = (subject_line != 0 ? subject_line : static_cast<std::uint32_t>(h)) - m.number;

        // The sender is cut first, so that "/", the number and "!" fit in 255.
        std::string number = std::to_string(m.number);
        std::size_t fixed = number.size() + 1;
        if (!sender.empty()) {
            sender = sender.substr(0, 255 - 1 - fixed);
            m.name = sender + "/";
            fixed += sender.size() + 1;
        }
        m.name += number + "!" + subject;
        m.name = m.name.substr(0, 255);
        m.subject = m.name.substr(fixed);
        messages.push_back(m);
    }
    std::vector<std::size_t> starts;
    for (const expected_message& m : messages) {
        starts.push_back(m.start);
    }
    expect(starts == quorlin_test::message_starts(std::string(bytes)),
           "messages start at \"From \" at the start or after an LF");
    return messages;
}

bool number_by_rule(std::string_view name, std::uint32_t& number) {
    std::string_view text = name.substr(0, name.find('!'));
    std::size_t i = 0;
    while (i < text.size() && is_white(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::size_t first_digit = i;
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (i == first_digit) {
        return false;
    }
    number = negative ? 0u - value : value;
    return true;
}

namespace {

struct date_by_rule {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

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

}  // namespace

std::string numeric_date_by_rule(std::string_view listed_date, const expected_message& m) {
    date_by_rule date;
    if (!listed_date_by_rule(listed_date, date) &&
        !(m.has_date_line && date_line_by_rule(m.date_line, date))) {
        date = date_by_rule{};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month,
                  date.day, date.hour, date.minute, date.second);
    return text;
}

void expect(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", property);
        std::abort();
    }
}

}  // namespace quorlin_fuzz
