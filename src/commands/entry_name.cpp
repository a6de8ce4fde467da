#include "commands/entry_name.h"

#include <charconv>

#include "mailbox/line_scanner.h"

namespace quorlin {

void sanitize_name(char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                text[i] = '\'';
                break;
            case '*':
            case '/':
            case ':':
            case '?':
            case '\\':
            case '|':
                text[i] = '!';
                break;
            case '<':
                text[i] = '(';
                break;
            case '>':
                text[i] = ')';
                break;
            default:
                if ((c >= 0x01 && c <= 0x20) || c >= 0x80) {
                    text[i] = '_';
                }
                break;
        }
    }
}

std::string_view drop_prefix(std::string_view text, std::size_t n) {
    return text.size() >= n ? text.substr(n) : text;
}

void header_part(std::string_view line, std::size_t prefix, bool is_sender, name_text& part) {
    part.clear();
    part.append(drop_prefix(text_of(line), prefix));
    sanitize_name(part.bytes.data(), part.size);
    // "." and ".." would name the current or parent folder.
    if (is_sender && (part.view() == "." || part.view() == "..")) {
        for (std::size_t i = 0; i < part.size; ++i) {
            part.bytes[i] = '_';
        }
    }
}

void date_field(std::string_view line, date_text& date) {
    std::array<std::string_view, separator_word_count> words{};
    std::string_view text = text_of(line);
    std::size_t i = 0;
    for (std::size_t w = 0; w < separator_word_count; ++w) {
        while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !is_space(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        words[w] = text.substr(start, i - start).substr(0, token_limit);
    }
    const std::string_view month = words[3], day = words[4], time = words[5], year = words[6];
    date.clear();
    date.append("<");
    date.append(month);
    date.append(day.size() == 2 ? "><" : "><0");
    date.append(day);
    date.append("><");
    date.append(year);
    date.append("><");
    date.append(time);
    date.append(">");
}

void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name) {
    std::array<char, 12> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    (void)ec;
    std::string_view number_text(digits.data(), static_cast<std::size_t>(end - digits.data()));
    name.clear();
    if (!sender.empty()) {
        std::size_t room = entry_name_limit - 2 - number_text.size();
        name.append(sender.substr(0, room));
        name.append("/");
    }
    name.append(number_text);
    name.append("!");
    name.append(subject);
}

}  // namespace quorlin
