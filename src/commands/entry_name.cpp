/*
 * Builds the name the listing shows for a message and checks whether a name given back still
 * matches one. A caller starts an entry at a separator line with start_entry, feeds it the header
 * lines through take_header_line, then writes its name with entry_name or write_entry_name.
 * is_listed_name and names_entry compare a given file name against such a name.
 */
#include "entry_name.h"

#include <array>
#include <charconv>
#include <cstring>

namespace quorlin {

char* write_entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                       char* out) {
    // Twelve bytes hold any 32-bit number (at most ten digits), so to_chars cannot run out of room
    // and its error code is ignored.
    std::array<char, 12> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    (void)ec;
    auto digit_count = static_cast<std::size_t>(end - digits.data());
    char* const start = out;
    if (!sender.empty()) {
        // The sender keeps name_limit less the digits and two separators, so "/", the number and
        // "!" always fit: with a limit of 255, a 255-byte sender and number 7 keep 252 bytes,
        // leaving none for the subject.
        std::string_view kept = cut_name(sender, name_limit - 2 - digit_count);
        std::memcpy(out, kept.data(), kept.size());
        out += kept.size();
        *out++ = '/';
    }
    std::memcpy(out, digits.data(), digit_count);
    out += digit_count;
    *out++ = '!';
    // The subject gets only what remains after the number and "!".
    std::string_view kept = cut_name(subject, name_limit - static_cast<std::size_t>(out - start));
    if (!kept.empty()) {
        std::memcpy(out, kept.data(), kept.size());
    }
    return out + kept.size();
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
    // Each sender line overwrites the last, so the last one wins; a subject is taken only while
    // subject_line is still 0, so the first one wins.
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
    // A given name must be the whole name plus ".eml", or exactly name_limit bytes long, standing
    // for a listed name that was cut at the limit; for a 255-byte name, a given 254-byte prefix is
    // refused.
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
    // For "12!Re!_Hi.eml" and "Ann/12!Re!_Hi", the subject "Re!_Hi" (6 bytes) must equal the given
    // "Re!_Hi.eml" less ".eml", so the size must be 10.
    std::string_view subject = last.substr(last.find('!') + 1);
    std::string_view given = file_name.substr(file_name.find('!') + 1);
    return given.size() == subject.size() + 4 && given.starts_with(subject) &&
           given.ends_with(".eml");
}

}  // namespace quorlin
