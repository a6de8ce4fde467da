#include "plain_message.h"

#include <cerrno>

#include "characters.h"
#include "folder_access.h"

namespace quorlin {

namespace {

// The most of a From: or Date: field kept; far more than either needs.
constexpr std::size_t field_limit = 2048;
// The longest address a mail path may hold.
constexpr std::size_t address_limit = 254;

constexpr std::string_view weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_capped(std::string& field, std::string_view text) {
    std::size_t room = field_limit - field.size();
    field.append(text.substr(0, room));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The date `days` after 1970-01-01.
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

// 0 for Sunday; 1970-01-01 was a Thursday.
int weekday_from_days(std::int64_t days) {
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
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

// Whether a separator line can carry the text as its address: one word of
// printable bytes, of a mail path's length at most.
bool is_usable_address(std::string_view address) {
    if (address.empty() || address.size() > address_limit) {
        return false;
    }
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// The text inside the first "<...>" that is not within a quoted string or a
// comment, without blanks around it; `found` says whether there was one.
std::string_view angle_address(std::string_view text, bool& found) {
    found = false;
    bool quoted = false;
    int comment_depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && (quoted || comment_depth > 0)) {
            ++i;  // the escaped character counts for nothing
        } else if (quoted) {
            quoted = c != '"';
        } else if (comment_depth > 0) {
            comment_depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment_depth = 1;
        } else if (c == '<') {
            std::size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) {
                return {};
            }
            std::string_view inside = text.substr(i + 1, close - i - 1);
            while (!inside.empty() && is_blank(inside.front())) {
                inside.remove_prefix(1);
            }
            while (!inside.empty() && is_blank(inside.back())) {
                inside.remove_suffix(1);
            }
            found = true;
            return inside;
        }
    }
    return {};
}

// The first white-space-delimited word that holds "@"; empty when none does.
std::string_view first_word_with_at(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::string_view word = text.substr(start, i - start);
        if (word.find('@') != std::string_view::npos) {
            return word;
        }
    }
    return {};
}

// The text after a header line's first word ("From:").
std::string_view after_first_word(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    return line.substr(i);
}

}  // namespace

bool is_header_field(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 33 || byte > 126) {
            return false;
        }
        ++i;
    }
    return i > 0 && i < line.size();
}

scan_status read_plain_message(int fd, plain_message& message) {
    message = plain_message{};
    // A message file is short, and only its header section is read.
    line_scanner scanner(fd, reading::blocks_only);
    enum class field { none, sender, date } collecting = field::none;
    bool date = false;
    bool line_end_seen = false;
    std::string_view line;
    scan_status status;
    while ((status = scanner.read_line(line)) == scan_status::line) {
        bool begins_text = scanner.line_begins_text();
        if (scanner.line_number() == 1) {
            if (!is_header_field(line)) {
                return scan_status::end;
            }
            message.header_first = true;
        }
        if (!line_end_seen && line.back() == '\n') {
            line_end_seen = true;
            message.line_end = line.ends_with("\r\n") ? "\r\n" : "\n";
        }
        line_kind kind = classify_line(line, begins_text);
        if (kind == line_kind::empty) {
            break;
        }
        std::string_view text = strip_newline(line);
        if (kind == line_kind::sender) {
            // The last From: line names the sender, as in the listing.
            message.has_sender = true;
            collecting = field::sender;
            message.sender.clear();
            append_capped(message.sender, after_first_word(text));
        } else if (kind == line_kind::subject) {
            message.has_subject = true;
            collecting = field::none;
        } else if (!date && begins_text && is_date_header(line)) {
            date = true;
            collecting = field::date;
            append_capped(message.date, text);
        } else if (collecting != field::none && (!begins_text || is_blank(line.front()))) {
            // A folded field goes on in lines that begin with a blank, and
            // a line over the limit goes on in its next piece.
            append_capped(collecting == field::sender ? message.sender : message.date, text);
        } else {
            collecting = field::none;
        }
    }
    if (status == scan_status::error) {
        errno = scanner.error();
        return status;
    }
    message.found = message.has_sender && message.has_subject;
    return scan_status::end;
}

std::string separator_address(std::string_view sender) {
    bool bracketed = false;
    std::string_view inside = angle_address(sender, bracketed);
    if (bracketed && is_usable_address(inside)) {
        return std::string(inside);
    }
    std::string_view word = first_word_with_at(sender);
    if (is_usable_address(word)) {
        return std::string(word);
    }
    return "MAILER-DAEMON";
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

std::string separator_line_for(const plain_message& message, std::int64_t now) {
    separator_date_text date;
    if (!separator_date_of(message.date, date)) {
        separator_date_at(now, date);
    }
    std::string line(separator_prefix);
    line += separator_address(message.sender);
    line += ' ';
    line += date.view();
    line += message.line_end;
    return line;
}

bool copy_quoting_separators(int in, int out, const progress_callback& progress) {
    line_scanner scanner(in, reading::blocks_only);
    scanner.report_progress_to(progress);
    block_writer writer(out);
    std::string_view line;
    scan_status status;
    while ((status = scanner.read_line(line)) == scan_status::line) {
        if (is_separator_line(line, scanner.line_begins_text())) {
            writer.write(">");
        }
        writer.write(line);
    }
    if (status == scan_status::error) {
        errno = scanner.error();
        return false;
    }
    if (!writer.flush()) {
        errno = writer.error();
        return false;
    }
    return true;
}

}  // namespace quorlin
