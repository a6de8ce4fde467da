#include "entry_name.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "byte_search.h"
#include "characters.h"
#include "commands.h"
#include "line_scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlin {

namespace {

// What each byte becomes in a name: itself, or the stand-in for a byte a
// file name cannot hold. One lookup per byte, as names are made for every
// message listed.
constexpr std::array<char, 256> name_bytes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        char& to = table[static_cast<std::size_t>(c)];
        switch (c) {
            case '"':
                to = '\'';
                break;
            case '*':
            case '/':
            case ':':
            case '?':
            case '\\':
            case '|':
                to = '!';
                break;
            case '<':
                to = '(';
                break;
            case '>':
                to = ')';
                break;
            default:
                to = (c >= 0x01 && c <= 0x20) || c >= 0x80 ? '_' : static_cast<char>(c);
                break;
        }
    }
    return table;
}();

// Writes `size` bytes of `from`, cleaned, to `to`. Sixteen at a time where
// the vector instructions allow: a name is made for every message listed,
// and most of its bytes need only be copied. A block compares each byte
// with the ones to replace and blends in the stand-ins; cleaning a clean
// byte leaves it as it is, so the last block may overlap the one before.
void clean_name_bytes(const char* from, std::size_t size, char* to) {
#if defined(__SSE2__)
    if (size >= 16) {
        auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        auto put = [](__m128i bytes, __m128i where, char c) {
            return _mm_or_si128(_mm_andnot_si128(where, bytes),
                                _mm_and_si128(where, _mm_set1_epi8(c)));
        };
        auto clean = [&](std::size_t at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            // 0x01 to 0x20 (no NUL reaches here), and 0x80 on.
            __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x20)), bytes);
            __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
            __m128i bang =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(same(bytes, '*'), same(bytes, '/')),
                                          _mm_or_si128(same(bytes, ':'), same(bytes, '?'))),
                             _mm_or_si128(same(bytes, '\\'), same(bytes, '|')));
            bytes = put(bytes, _mm_or_si128(blank, high), '_');
            bytes = put(bytes, bang, '!');
            bytes = put(bytes, same(bytes, '"'), '\'');
            bytes = put(bytes, same(bytes, '<'), '(');
            bytes = put(bytes, same(bytes, '>'), ')');
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        };
        for (std::size_t at = 0; at + 16 <= size; at += 16) {
            clean(at);
        }
        if (size % 16 != 0) {
            clean(size - 16);
        }
        return;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = name_bytes[static_cast<unsigned char>(from[i])];
    }
}

}  // namespace

void sanitize_name(char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = name_bytes[static_cast<unsigned char>(text[i])];
    }
}

std::string_view drop_prefix(std::string_view text, std::size_t n) {
    return text.size() >= n ? text.substr(n) : text;
}

void header_part(std::string_view line, line_kind header, name_text& part) {
    bool is_sender = header == line_kind::sender;
    std::string_view text =
        drop_prefix(text_of(line), is_sender ? sender_prefix_length : subject_prefix_length);
    part.size = text.size() < part.bytes.size() ? text.size() : part.bytes.size();
    clean_name_bytes(text.data(), part.size, part.bytes.data());
    // "." and ".." would name the current or parent folder.
    if (is_sender && (part.view() == "." || part.view() == "..")) {
        for (std::size_t i = 0; i < part.size; ++i) {
            part.bytes[i] = '_';
        }
    }
}

namespace {

bool all_digits(std::string_view word) {
    for (char c : word) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// 1 to 12 for a month's name in three letters, in any case; 0 for any
// other word.
int month_number(std::string_view word) {
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3) {
        return 0;
    }
    for (int m = 0; m < 12; ++m) {
        std::string_view month = months[m];
        if ((word[0] | 0x20) == month[0] && (word[1] | 0x20) == month[1] &&
            (word[2] | 0x20) == month[2]) {
            return m + 1;
        }
    }
    return 0;
}

bool is_month(std::string_view word) {
    return month_number(word) != 0;
}

bool is_day(std::string_view word) {
    return (word.size() == 1 || word.size() == 2) && all_digits(word);
}

// h:mm, hh:mm, h:mm:ss or hh:mm:ss.
// Where the colon after the hours is: 1 or 2, else 0. Looked at in place,
// not searched for: every separator line's time passes here.
std::size_t hours_colon(std::string_view word) {
    return word.size() > 1 && word[1] == ':' ? 1 : word.size() > 2 && word[2] == ':' ? 2 : 0;
}

bool is_time(std::string_view word) {
    std::size_t colon = hours_colon(word);
    // A colon before it makes the hours no digits.
    if (colon == 0) {
        return false;
    }
    std::string_view rest = word.substr(colon + 1);
    return all_digits(word.substr(0, colon)) &&
           ((rest.size() == 2 && all_digits(rest)) ||
            (rest.size() == 5 && rest[2] == ':' && all_digits(rest.substr(0, 2)) &&
             all_digits(rest.substr(3))));
}

bool is_year(std::string_view word) {
    return word.size() == 4 && all_digits(word);
}

// A day or a year may be written with one comma after it ("Feb 9, 2000").
std::string_view without_comma(std::string_view word) {
    return word.ends_with(',') ? word.substr(0, word.size() - 1) : word;
}

// A separator line of at most 511 bytes holds at most 256 words.
constexpr std::size_t word_room = line_limit / 2 + 1;

// Month, day, year and time found by their shapes among words 3 on, into
// `found`; false, leaving `found` as it was, when any of the four is missing.
bool date_by_shape(const std::array<std::string_view, word_room>& words, std::size_t count,
                   std::string_view (&found)[4]) {
    std::size_t month = count;
    std::string_view time, year;
    for (std::size_t i = 2; i < count; ++i) {
        if (month == count && is_month(words[i])) {
            month = i;
        }
        if (time.empty() && is_time(words[i])) {
            time = words[i];
        }
        if (year.empty() && is_year(without_comma(words[i]))) {
            year = without_comma(words[i]);
        }
    }
    if (month == count || time.empty() || year.empty()) {
        return false;
    }
    std::string_view day;
    if (month + 1 < count && is_day(without_comma(words[month + 1]))) {
        day = without_comma(words[month + 1]);
    } else if (month > 2 && is_day(without_comma(words[month - 1]))) {
        day = without_comma(words[month - 1]);
    } else {
        return false;
    }
    found[0] = words[month];
    found[1] = day;
    found[2] = year;
    found[3] = time;
    return true;
}

// Splits words off `text` from `at` on, at most `most` of them, into
// `words`; returns how many it split, `at` left after the last.
std::size_t split_words(std::string_view text, std::size_t& at, std::string_view* words,
                        std::size_t most) {
    std::size_t count = 0;
    std::size_t i = at;
    while (count < most) {
        while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        std::size_t start = i;
        while (i < text.size() && !is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        words[count++] = text.substr(start, i - start);
    }
    at = i;
    return count;
}

// The first `most` words (at most 64) of a text of at most 64 bytes, as
// split_words splits them, found from a mask of its white space rather
// than byte by byte; `at` is left after the last.
std::size_t split_short_text(std::string_view text, std::size_t& at, std::string_view* words,
                             std::size_t most) {
    std::array<char, chunk_size> copy{};
    if (!text.empty()) {
        std::memcpy(copy.data(), text.data(), text.size());
    }
    // The bytes after the text count as white space.
    std::uint64_t spaces = space_bits(copy.data());
    if (text.size() < chunk_size) {
        spaces |= ~std::uint64_t{0} << text.size();
    }
    std::uint64_t starts = ~spaces & (spaces << 1 | 1);
    std::size_t count = 0;
    at = 0;
    for (; starts != 0 && count < most; starts &= starts - 1) {
        auto start = static_cast<std::size_t>(std::countr_zero(starts));
        std::uint64_t after = spaces >> start;
        std::size_t end = after == 0 ? chunk_size : start + std::countr_zero(after);
        words[count++] = text.substr(start, end - start);
        at = end;
    }
    if (count < most) {
        at = text.size();
    }
    return count;
}

// Month, day, year and time as date_field finds them among the line's words.
void date_words(std::string_view line, std::string_view (&parts)[4]) {
    std::string_view text = text_of(line);
    std::size_t at = 0;
    // Month, day, year, time; by position: words 4, 5, 7 and 6.
    constexpr std::size_t positional = 7;
    std::string_view first[positional];
    std::size_t count = text.size() <= chunk_size ? split_short_text(text, at, first, positional)
                                                  : split_words(text, at, first, positional);
    parts[0] = first[3];
    parts[1] = first[4];
    parts[2] = first[6];
    parts[3] = first[5];
    if (is_month(parts[0]) && is_day(parts[1]) && is_year(parts[2]) && is_time(parts[3])) {
        return;
    }
    // Not the usual ones: the rest of the line is split too, to find them by
    // shape where all four can be.
    std::array<std::string_view, word_room> words;
    std::copy_n(first, count, words.begin());
    count += split_words(text, at, words.data() + count, words.size() - count);
    date_by_shape(words, count, parts);
}

// The value of a word of one to four digits.
int number_of(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fills `time` from words of the usual shapes, where each is in range.
bool calendar_from(std::string_view month, std::string_view day, int year,
                   std::string_view time_of_day, calendar_time& time) {
    if (!is_day(day) || !is_time(time_of_day)) {
        return false;
    }
    calendar_time t;
    t.year = year;
    t.month = month_number(month);
    t.day = number_of(day);
    std::size_t colon = hours_colon(time_of_day);
    t.hour = number_of(time_of_day.substr(0, colon));
    t.minute = number_of(time_of_day.substr(colon + 1, 2));
    if (time_of_day.size() > colon + 3) {
        t.second = number_of(time_of_day.substr(colon + 4));
    }
    if (t.month == 0 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return false;
    }
    time = t;
    return true;
}

}  // namespace

void date_field(std::string_view line, date_text& date) {
    std::string_view parts[4];
    date_words(line, parts);
    // A positional word keeps its first 31 characters; the whole is cut to
    // 63. Written byte by byte: the words are a few bytes long.
    std::array<char, 4 * token_limit + 10> text;
    std::size_t size = 0;
    auto put = [&](std::string_view word) {
        std::size_t n = word.size() < token_limit ? word.size() : token_limit;
        for (std::size_t i = 0; i < n; ++i) {
            text[size++] = word[i];
        }
    };
    text[size++] = '<';
    put(parts[0]);
    text[size++] = '>';
    text[size++] = '<';
    if (parts[1].size() != 2) {
        text[size++] = '0';
    }
    put(parts[1]);
    text[size++] = '>';
    text[size++] = '<';
    put(parts[2]);
    text[size++] = '>';
    text[size++] = '<';
    put(parts[3]);
    text[size++] = '>';
    date.size = size < date.bytes.size() ? size : date.bytes.size();
    std::memcpy(date.bytes.data(), text.data(), date.size);
}

bool separator_time(std::string_view line, calendar_time& time) {
    std::string_view parts[4];
    date_words(line, parts);
    return is_year(parts[2]) &&
           calendar_from(parts[0], parts[1], number_of(parts[2]), parts[3], time);
}

namespace {

constexpr std::string_view date_header_name = "date:";

// Where the line's first word starts.
std::size_t first_word_start(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    return i;
}

// The weekday a name gives, in three letters or whole, 0 for Sunday; -1
// for a word that names none.
int weekday_of(std::string_view word) {
    static constexpr std::string_view days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    if (word.size() < 3) {
        return -1;
    }
    for (int k = 0; k < 7; ++k) {
        std::string_view day = days[k];
        if ((word[0] | 0x20) == day[0] && (word[1] | 0x20) == day[1] &&
            (word[2] | 0x20) == day[2]) {
            return k;
        }
    }
    return -1;
}

}  // namespace

bool is_date_header(std::string_view line) {
    std::string_view text = text_of(line);
    std::size_t i = first_word_start(text);
    if (text.size() - i < date_header_name.size()) {
        return false;
    }
    // Setting bit 5 lowers a letter, but it also makes a colon of Ctrl-Z:
    // the colon is compared as it is.
    const std::size_t colon = date_header_name.size() - 1;
    for (std::size_t k = 0; k < colon; ++k) {
        if ((text[i + k] | 0x20) != date_header_name[k]) {
            return false;
        }
    }
    if (text[i + colon] != ':') {
        return false;
    }
    std::size_t after = i + date_header_name.size();
    return after == text.size() || is_space(static_cast<unsigned char>(text[after]));
}

namespace {

// Minutes east of UTC that a zone word names: +hhmm or -hhmm, or one of the
// names mail has used; 0 for any other (RFC 5322 reads an unknown zone as
// UTC).
int zone_minutes_of(std::string_view word) {
    if (word.size() == 5 && (word[0] == '+' || word[0] == '-') && all_digits(word.substr(1))) {
        int hours = number_of(word.substr(1, 2));
        int minutes = number_of(word.substr(3, 2));
        if (minutes > 59) {
            return 0;
        }
        int offset = hours * 60 + minutes;
        return word[0] == '-' ? -offset : offset;
    }
    struct named_zone {
        std::string_view name;
        int hours;
    };
    static constexpr named_zone zones[] = {{"ut", 0},   {"gmt", 0},  {"z", 0},    {"est", -5},
                                           {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7},
                                           {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    for (const named_zone& zone : zones) {
        if (word.size() != zone.name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < word.size(); ++k) {
            same = same && (word[k] | 0x20) == zone.name[k];
        }
        if (same) {
            return zone.hours * 60;
        }
    }
    return 0;
}

}  // namespace

bool date_header_time(std::string_view line, calendar_time& time) {
    if (!is_date_header(line)) {
        return false;
    }
    std::string_view text = text_of(line);
    text.remove_prefix(first_word_start(text) + date_header_name.size());
    // Words end at white space and at commas: "Fri, 9 Jun 2006".
    constexpr std::size_t most_words = 5;
    std::string_view words[most_words];
    std::size_t count = 0;
    std::size_t i = 0;
    auto separates = [](char c) { return c == ',' || is_space(static_cast<unsigned char>(c)); };
    while (count < most_words) {
        while (i < text.size() && separates(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        std::size_t start = i;
        while (i < text.size() && !separates(text[i])) {
            ++i;
        }
        words[count++] = text.substr(start, i - start);
    }
    int weekday = count > 0 ? weekday_of(words[0]) : -1;
    std::size_t first = weekday >= 0 ? 1 : 0;
    if (count < first + 4) {
        return false;
    }
    std::string_view year = words[first + 2];
    if (year.size() < 2 || year.size() > 4 || !all_digits(year)) {
        return false;
    }
    int year_value = number_of(year);
    if (year.size() == 2) {
        year_value += year_value < 50 ? 2000 : 1900;
    } else if (year.size() == 3) {
        year_value += 1900;
    }
    if (!calendar_from(words[first + 1], words[first], year_value, words[first + 3], time)) {
        return false;
    }
    time.weekday = weekday;
    // The zone is the next word that is no comment: "00:19:00 (EDT) -0400".
    std::string_view zone;
    std::size_t after_time =
        static_cast<std::size_t>(words[first + 3].data() - text.data()) + words[first + 3].size();
    for (std::size_t k = after_time; k < text.size() && zone.empty();) {
        if (separates(text[k])) {
            ++k;
        } else if (text[k] == '(') {
            std::size_t close = text.find(')', k);
            k = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            std::size_t end = k;
            while (end < text.size() && !separates(text[end]) && text[end] != '(') {
                ++end;
            }
            zone = text.substr(k, end - k);
        }
    }
    time.zone_minutes = zone_minutes_of(zone);
    return true;
}

std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::int64_t utc_seconds(const calendar_time& time) {
    return days_from_civil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second - std::int64_t{time.zone_minutes} * 60;
}

void start_message_date(message_date& date, std::string_view separator_line) {
    date.separator.clear();
    date.separator.append(strip_newline(separator_line));
    date.in_field_valid = false;
    date.date_field_due = true;
}

void take_date_line(message_date& date, std::string_view line) {
    if (!date.date_field_due) {
        return;
    }
    date.date_field_due = false;
    calendar_time in_field;
    if (date_header_time(strip_newline(line), in_field) &&
        in_field.day <= days_in_month(in_field.year, in_field.month)) {
        date.in_field = in_field;
        date.in_field_valid = true;
    }
}

calendar_time date_of(const message_date& date) {
    if (date.in_field_valid) {
        return date.in_field;
    }
    calendar_time on_separator;
    if (separator_time(date.separator.view(), on_separator) &&
        on_separator.day <= days_in_month(on_separator.year, on_separator.month)) {
        return on_separator;
    }
    return calendar_time{};
}

void numeric_date(const calendar_time& time, numeric_date_text& text) {
    // "00" to "99", so that a field takes one copy per two digits; each
    // field is in range, the year within four digits.
    static constexpr std::array<char, 200> pairs = [] {
        std::array<char, 200> digits{};
        for (int i = 0; i < 100; ++i) {
            digits[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
            digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
        }
        return digits;
    }();
    char* at = text.bytes.data();
    auto put = [&at](int value, char after) {
        const char* pair = pairs.data() + 2 * value;
        at[0] = pair[0];
        at[1] = pair[1];
        at += 2;
        if (after != '\0') {
            *at++ = after;
        }
    };
    put(time.year / 100, '\0');
    put(time.year % 100, '-');
    put(time.month, '-');
    put(time.day, ' ');
    put(time.hour, ':');
    put(time.minute, ':');
    put(time.second, '\0');
    text.size = static_cast<std::size_t>(at - text.bytes.data());
}

char* write_entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                       char* out) {
    std::array<char, 12> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    (void)ec;
    auto digit_count = static_cast<std::size_t>(end - digits.data());
    char* const start = out;
    if (!sender.empty()) {
        std::size_t room = entry_name_limit - 2 - digit_count;
        std::size_t n = sender.size() < room ? sender.size() : room;
        std::memcpy(out, sender.data(), n);
        out += n;
        *out++ = '/';
    }
    std::memcpy(out, digits.data(), digit_count);
    out += digit_count;
    *out++ = '!';
    std::size_t room = entry_name_limit - static_cast<std::size_t>(out - start);
    std::size_t n = subject.size() < room ? subject.size() : room;
    if (n > 0) {
        std::memcpy(out, subject.data(), n);
    }
    return out + n;
}

void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name) {
    name.size = static_cast<std::size_t>(
        write_entry_name(sender, number, subject, name.bytes.data()) - name.bytes.data());
}

void start_entry(message_entry& entry, std::uint32_t number) {
    entry.number = number;
    entry.subject_line = 0;
    entry.sender.clear();
    entry.subject.clear();
}

void take_header_line(message_entry& entry, line_kind kind, std::string_view line,
                      std::uint32_t number) {
    std::string_view text = strip_newline(line);
    if (kind == line_kind::sender) {
        header_part(text, kind, entry.sender);
    } else if (kind == line_kind::subject && entry.subject_line == 0) {
        header_part(text, kind, entry.subject);
        entry.subject_line = number;
    }
}

void entry_name(const message_entry& entry, name_text& name) {
    entry_name(entry.sender.view(), entry.number, entry.subject.view(), name);
}

char* write_entry_name(const message_entry& entry, char* out) {
    return write_entry_name(entry.sender.view(), entry.number, entry.subject.view(), out);
}

bool is_listed_name(std::string_view given, std::string_view name) {
    constexpr std::string_view suffix = ".eml";
    std::size_t listed_size = name.size() + suffix.size();
    if (given.size() > listed_size || (given.size() < listed_size && given.size() != name_limit)) {
        return false;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        char listed = i < name.size() ? name[i] : suffix[i - name.size()];
        if (given[i] != listed && !(listed == '/' && is_name_separator(given[i]))) {
            return false;
        }
    }
    return true;
}

bool has_entry_shape(std::string_view file_name) {
    return file_name.find('!') != std::string_view::npos && file_name.ends_with(".eml");
}

bool names_entry(std::string_view file_name, std::string_view name) {
    // The sender part holds no "/", so the entry's last component follows
    // the first one; its number ends at the first "!".
    std::size_t slash = name.find('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string_view subject = last.substr(last.find('!') + 1);
    std::string_view given = file_name.substr(file_name.find('!') + 1);
    return given.size() == subject.size() + 4 && given.starts_with(subject) &&
           given.ends_with(".eml");
}

}  // namespace quorlin
