/*
 * Works out the folder format from raw bytes. line_starts cuts the lines, begins_text_line and
 * kind_of_line classify each one, and folder_lines puts them together. numbered_messages groups
 * the lines into messages numbered by their separator line. The remaining functions derive
 * expected results from those messages: a message's bytes, the folder with some messages removed,
 * separator quoting, and the line ends an addition writes; number_in_name parses the number a name
 * carries.
 */
#include "folder_model.h"

namespace quorlin_test {

namespace {

// Space, tab, LF, VT, FF and CR: ASCII only, whatever the locale.
bool is_white(char c) {
    // The range 0x09 to 0x0D covers tab, LF, VT, FF and CR.
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::vector<std::size_t> line_starts(std::string_view bytes) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < bytes.size()) {
        starts.push_back(i);
        std::size_t characters = 0;
        while (i < bytes.size() && characters < line_character_limit) {
            if (bytes[i] == '\n') {
                ++i;
                break;
            }
            // A CR not followed by LF counts as an ordinary character.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                i += 2;
                break;
            }
            ++characters;
            ++i;
        }
    }
    return starts;
}

bool begins_text_line(std::string_view bytes, std::size_t offset) {
    // Requires offset > 0 or a zero offset, since it reads the byte before the line; a piece that
    // follows a cut at the limit gets false.
    return offset == 0 || bytes[offset - 1] == '\n';
}

std::string first_word_upper(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_white(line[i])) {
        ++i;
    }
    std::string word;
    // A NUL ends the word just as white space does.
    for (; i < line.size() && line[i] != '\0' && !is_white(line[i]); ++i) {
        char c = line[i];
        // Only ASCII a–z are upper-cased, so the result does not depend on the locale.
        word += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return word;
}

line_kind kind_of_line(std::string_view line, bool begins_text) {
    // Separator and empty lines require begins_text, but the sender, subject and date checks do
    // not, so a piece cut at the limit can still be a sender line.
    if (begins_text && line.starts_with("From ")) {
        return line_kind::separator;
    }
    if (begins_text && (line == "\n" || line == "\r\n")) {
        return line_kind::empty;
    }
    std::string word = first_word_upper(line);
    if (word == "FROM:") {
        return line_kind::sender;
    }
    if (word == "SUBJECT:") {
        return line_kind::subject;
    }
    if (word == "DATE:") {
        return line_kind::date;
    }
    return line_kind::other;
}

std::vector<folder_line> folder_lines(std::string_view bytes) {
    std::vector<std::size_t> starts = line_starts(bytes);
    std::vector<folder_line> lines;
    lines.reserve(starts.size());
    for (std::size_t n = 0; n < starts.size(); ++n) {
        folder_line line;
        line.offset = starts[n];
        // The last line runs to the end of the bytes, whether or not it has a line end.
        line.size = (n + 1 < starts.size() ? starts[n + 1] : bytes.size()) - line.offset;
        line.begins_text = begins_text_line(bytes, line.offset);
        line.kind = kind_of_line(bytes.substr(line.offset, line.size), line.begins_text);
        lines.push_back(line);
    }
    return lines;
}

std::vector<numbered_message> numbered_messages(std::string_view bytes) {
    std::vector<folder_line> lines = folder_lines(bytes);
    auto number_of = [](std::size_t index) { return static_cast<std::uint32_t>(index + 1); };
    std::vector<numbered_message> messages;
    for (std::size_t s = 0; s < lines.size(); ++s) {
        if (lines[s].kind != line_kind::separator) {
            continue;
        }
        numbered_message m;
        m.number = number_of(s);
        m.start = lines[s].offset;
        // Stops at an empty line, the next separator, or the end of the folder.
        std::size_t h = s + 1;  // one past the header section
        for (; h < lines.size() && lines[h].kind != line_kind::empty &&
               lines[h].kind != line_kind::separator;
             ++h) {
            // The sender is overwritten on each match, so the last one wins; the subject is set
            // only while it is still 0, so the first one wins.
            if (lines[h].kind == line_kind::sender) {
                m.sender_line = number_of(h);
            } else if (lines[h].kind == line_kind::subject && m.subject_line == 0) {
                m.subject_line = number_of(h);
            }
        }
        m.header_last = number_of(h - 1);
        std::size_t next = h;
        // Bytes before the first separator belong to no message.
        while (next < lines.size() && lines[next].kind != line_kind::separator) {
            ++next;
        }
        m.end = next < lines.size() ? lines[next].offset : bytes.size();
        messages.push_back(m);
    }
    return messages;
}

std::string message_bytes(std::string_view folder, const numbered_message& message) {
    return std::string(folder.substr(message.start, message.end - message.start));
}

std::string without(std::string_view folder, const std::vector<numbered_message>& gone) {
    std::string rest;
    std::size_t from = 0;
    for (const numbered_message& m : gone) {
        // Each piece is cut from the previous message's end, so `gone` must be in folder order and
        // its messages must not overlap.
        rest += folder.substr(from, m.start - from);
        from = m.end;
    }
    rest += folder.substr(from);
    return rest;
}

std::optional<std::uint32_t> number_in_name(std::string_view name) {
    // Without a "!", find returns npos and the whole name is used.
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
    std::uint32_t value = 0;  // unsigned arithmetic wraps modulo 2^32
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Wraps modulo 2^32: "4294967297" gives 1, and "-1" gives 4294967295.
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    // A sign with no digits after it also yields no number.
    if (i == first_digit) {
        return std::nullopt;
    }
    return negative ? 0u - value : value;
}

std::string with_separators_quoted(std::string_view bytes) {
    std::string quoted;
    std::size_t copied = 0;
    // Only separators that numbered_messages finds get a ">" put in front of them; the other bytes
    // are copied unchanged.
    for (const numbered_message& m : numbered_messages(bytes)) {
        quoted += bytes.substr(copied, m.start - copied);
        quoted += '>';
        copied = m.start;
    }
    quoted += bytes.substr(copied);
    return quoted;
}

std::string separating_line_ends(std::string_view folder, std::string_view platform_end) {
    // Enough for the folder to end with one empty line, in the form of its
    // last line end: nothing after an empty line (or into an empty folder),
    // one after a line with its line end, two after one without.
    if (folder.empty()) {
        return "";
    }
    std::size_t lf = folder.rfind('\n');
    // The style follows the last LF, and the folder's last line end takes platform_end if it has
    // no LF at all.
    std::string style(lf == std::string_view::npos       ? platform_end
                      : lf > 0 && folder[lf - 1] == '\r' ? "\r\n"
                                                         : "\n");
    // A last line without an LF needs two line ends: "x\ny" gives "\n\n", and "a" gives
    // platform_end twice.
    if (lf != folder.size() - 1) {
        return style + style;
    }
    std::string_view before = folder.substr(0, folder.size() - style.size());
    // "a\n" gives "\n", while "a\n\n" and "\n" give "", since they already end with an empty line.
    return before.empty() || before.back() == '\n' ? "" : style;
}

}  // namespace quorlin_test
