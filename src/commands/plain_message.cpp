#include "plain_message.h"

#include "command_steps.h"
#include "folder_access.h"
#include "mail_date.h"

namespace quorlin {

namespace {

// The most of a From: or Date: field kept; far more than either needs.
constexpr std::size_t field_limit = 2048;
// The longest address a mail path may hold.
constexpr std::size_t address_limit = 254;

void append_capped(std::string& field, std::string_view text) {
    std::size_t room = field_limit - field.size();
    field.append(text.substr(0, room));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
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

// The first word that holds "@"; empty when none does.
std::string_view first_word_with_at(std::string_view text) {
    word_cursor words{text};
    for (std::string_view word = next_word(words); !word.empty(); word = next_word(words)) {
        if (word.find('@') != std::string_view::npos) {
            return word;
        }
    }
    return {};
}

// The text after a header line's first word ("From:").
std::string_view after_first_word(std::string_view line) {
    word_cursor words{line};
    next_word(words);
    return rest_of(words);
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

command_result read_plain_message(int fd, const std::string& path, plain_message& message) {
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
                return std::nullopt;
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
        } else if (!date && begins_text && kind == line_kind::date) {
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
        return failure_of_reading(path, scanner);
    }
    message.found = message.has_sender && message.has_subject;
    return std::nullopt;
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

command_result copy_quoting_separators(int in, const std::string& in_path, int out,
                                       const std::string& out_path,
                                       const progress_callback& progress) {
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
        return failure_of_reading(in_path, scanner);
    }
    if (!writer.flush()) {
        return failure_of(out_path, writer.error());
    }
    return std::nullopt;
}

}  // namespace quorlin
