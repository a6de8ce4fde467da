#include "mail_date.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "byte_search.h"
#include "characters.h"

namespace quorlin {

namespace {

// As mail writes them; read in any case.
constexpr std::string_view month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Whether the word begins with the letters, in any case. Letters alone:
// folding makes a colon of Ctrl-Z.
bool starts_with_letters(std::string_view word, std::string_view letters) {
    if (word.size() < letters.size()) {
        return false;
    }
    for (std::size_t k = 0; k < letters.size(); ++k) {
        if (fold_case(word[k]) != fold_case(letters[k])) {
            return false;
        }
    }
    return true;
}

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
    if (word.size() != 3) {
        return 0;
    }
    // The word folded once: every separator line's month comes here.
    const char first = fold_case(word[0]), second = fold_case(word[1]), third = fold_case(word[2]);
    for (int m = 0; m < 12; ++m) {
        const std::string_view name = month_names[m];
        if (first == fold_case(name[0]) && second == fold_case(name[1]) &&
            third == fold_case(name[2])) {
            return m + 1;
        }
    }
    return 0;
}

// The weekday a name gives, in three letters or whole, 0 for Sunday; -1
// for a word that names none.
int weekday_of(std::string_view word) {
    for (int k = 0; k < 7; ++k) {
        if (starts_with_letters(word, weekday_names[k])) {
            return k;
        }
    }
    return -1;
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

// split_words, inlined where the date words are taken: every separator
// line's pass here.
[[gnu::always_inline]] inline std::size_t split_words_inline(word_cursor& cursor,
                                                             std::string_view* words,
                                                             std::size_t most) {
    std::string_view rest = cursor.text.substr(cursor.at);
    std::size_t count = 0;
    if (cursor.breaks == word_breaks::spaces && rest.size() <= chunk_size) {
        // Found from a mask of the white space rather than byte by byte:
        // every separator line's date words pass here, and most lines are
        // short. The bytes after the text count as white space.
        std::array<char, chunk_size> copy{};
        if (!rest.empty()) {
            std::memcpy(copy.data(), rest.data(), rest.size());
        }
        std::uint64_t spaces = space_bits(copy.data());
        if (rest.size() < chunk_size) {
            spaces |= ~std::uint64_t{0} << rest.size();
        }
        std::uint64_t starts = ~spaces & (spaces << 1 | 1);
        std::size_t end = 0;
        for (; starts != 0 && count < most; starts &= starts - 1) {
            auto start = static_cast<std::size_t>(std::countr_zero(starts));
            std::uint64_t after = spaces >> start;
            end = after == 0 ? chunk_size : start + std::countr_zero(after);
            words[count++] = rest.substr(start, end - start);
        }
        cursor.at += count < most ? rest.size() : end;
        return count;
    }
    for (; count < most; ++count) {
        std::string_view word = next_word(cursor);
        if (word.empty()) {
            break;
        }
        words[count] = word;
    }
    return count;
}

// Month, day, year and time as date_field finds them among the line's words.
void date_words(std::string_view line, std::string_view (&parts)[4]) {
    word_cursor cursor{text_of(line)};
    // Month, day, year, time; by position: words 4, 5, 7 and 6.
    constexpr std::size_t positional = 7;
    std::string_view first[positional];
    std::size_t count = split_words_inline(cursor, first, positional);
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
    count += split_words_inline(cursor, words.data() + count, words.size() - count);
    date_by_shape(words, count, parts);
}

// Whether a word is a Date: field's name. Its colon is compared as it is.
bool is_date_name(std::string_view word) {
    return word.size() == 5 && starts_with_letters(word, "date") && word[4] == ':';
}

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
    static constexpr named_zone zones[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"EST", -5},
                                           {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                           {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const named_zone& zone : zones) {
        if (word.size() == zone.name.size() && starts_with_letters(word, zone.name)) {
            return zone.hours * 60;
        }
    }
    return 0;
}

void put_number(separator_date_text& text, int value, int digits, char pad) {
    char buffer[4];
    for (int k = digits - 1; k >= 0; --k) {
        buffer[k] = k < digits - 1 && value == 0 ? pad : static_cast<char>('0' + value % 10);
        value /= 10;
    }
    text.append(std::string_view(buffer, static_cast<std::size_t>(digits)));
}

void format_separator_date(const calendar_time& time, separator_date_text& text) {
    text.clear();
    text.append(weekday_names[time.weekday]);
    text.append(" ");
    text.append(month_names[time.month - 1]);
    text.append(" ");
    put_number(text, time.day, 2, ' ');
    text.append(" ");
    put_number(text, time.hour, 2, '0');
    text.append(":");
    put_number(text, time.minute, 2, '0');
    text.append(":");
    put_number(text, time.second, 2, '0');
    text.append(" ");
    put_number(text, time.year, 4, '0');
}

}  // namespace

std::size_t split_words(word_cursor& cursor, std::string_view* words, std::size_t most) {
    return split_words_inline(cursor, words, most);
}

std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, calendar_time& time) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t day_of_era = days - era * 146097;
    std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    time.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    time.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    time.year = static_cast<int>(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int weekday_from_days(std::int64_t days) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

std::int64_t utc_seconds(const calendar_time& time) {
    return days_from_civil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second - std::int64_t{time.zone_minutes} * 60;
}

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

bool is_date_header(std::string_view line) {
    return classify_first_word(line) == line_kind::date;
}

bool date_header_time(std::string_view line, calendar_time& time) {
    word_cursor words{text_of(line)};
    if (!is_date_name(next_word(words))) {
        return false;
    }
    // A comma ends a word too: "Fri, 9 Jun 2006".
    words.breaks = word_breaks::spaces_and_commas;
    std::string_view first = next_word(words);
    int weekday = weekday_of(first);
    std::string_view day = weekday >= 0 ? next_word(words) : first;
    std::string_view month = next_word(words);
    std::string_view year = next_word(words);
    std::string_view time_of_day = next_word(words);
    if (time_of_day.empty() || year.size() < 2 || year.size() > 4 || !all_digits(year)) {
        return false;
    }
    int year_value = number_of(year);
    if (year.size() == 2) {
        year_value += year_value < 50 ? 2000 : 1900;
    } else if (year.size() == 3) {
        year_value += 1900;
    }
    if (!calendar_from(month, day, year_value, time_of_day, time)) {
        return false;
    }
    time.weekday = weekday;
    // The zone is the next word that is no comment: "00:19:00 (EDT) -0400".
    words.breaks = word_breaks::commas_and_comments;
    time.zone_minutes = zone_minutes_of(next_word(words));
    return true;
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

bool separator_date_of(std::string_view date_line, separator_date_text& text) {
    calendar_time time;
    if (!date_header_time(date_line, time) || time.day > days_in_month(time.year, time.month)) {
        return false;
    }
    if (time.weekday < 0) {
        time.weekday = weekday_from_days(days_from_civil(time.year, time.month, time.day));
    }
    format_separator_date(time, text);
    return true;
}

void separator_date_at(std::int64_t seconds, separator_date_text& text) {
    constexpr std::int64_t day_seconds = 86400;
    std::int64_t days = seconds / day_seconds;
    std::int64_t of_day = seconds % day_seconds;
    if (of_day < 0) {
        of_day += day_seconds;
        --days;
    }
    calendar_time time;
    civil_from_days(days, time);
    time.hour = static_cast<int>(of_day / 3600);
    time.minute = static_cast<int>(of_day / 60 % 60);
    time.second = static_cast<int>(of_day % 60);
    time.weekday = weekday_from_days(days);
    format_separator_date(time, text);
}

}  // namespace quorlin
