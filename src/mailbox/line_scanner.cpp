#include "mailbox/line_scanner.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace quorlin {

namespace {

// Enough bytes to decide where a line ends: the limit, its CR LF pair's LF,
// and one more.
constexpr std::size_t lookahead = line_limit + 2;

// Moves what is left to the front and reads one more block behind it.
bool refill(line_scanner& s) {
    std::size_t left = s.end - s.begin;
    if (left > 0 && s.begin > 0) {
        std::memmove(s.buffer.data(), s.buffer.data() + s.begin, left);
    }
    s.begin = 0;
    s.end = left;
    while (s.end < lookahead && !s.at_eof) {
        long n = os_read(s.fd, s.buffer.data() + s.end, line_scanner::block_size);
        if (n < 0) {
            s.error = errno;
            return false;
        }
        if (n == 0) {
            s.at_eof = true;
        }
        s.end += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

scan_status read_line(line_scanner& s, std::string_view& line) {
    if (s.error != 0) {
        return scan_status::error;
    }
    if (s.end - s.begin < lookahead && !s.at_eof && !refill(s)) {
        return scan_status::error;
    }
    std::size_t available = s.end - s.begin;
    if (available == 0) {
        return scan_status::end;
    }
    const char* start = s.buffer.data() + s.begin;
    std::size_t window = available < line_limit + 1 ? available : line_limit + 1;
    const void* lf = std::memchr(start, '\n', window);
    std::size_t length;
    if (lf != nullptr) {
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        // An LF one past the limit still ends the line when CR LF makes the
        // pair a single character.
        if (at < line_limit || start[at - 1] == '\r') {
            length = at + 1;
        } else {
            length = line_limit;
        }
    } else {
        length = window < line_limit ? window : line_limit;
    }
    line = std::string_view(start, length);
    s.begin += length;
    ++s.line_number;
    return scan_status::line;
}

std::string_view unread_bytes(const line_scanner& s) {
    return std::string_view(s.buffer.data() + s.begin, s.end - s.begin);
}

std::string_view strip_newline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

std::string_view text_of(std::string_view line) {
    const void* nul = std::memchr(line.data(), '\0', line.size());
    if (nul == nullptr) {
        return line;
    }
    return line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
}

namespace {

// The first word's bytes, before the 31-character cut, ending at white
// space, NUL or the end of the line.
std::string_view first_word(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] != '\0' && !is_space(static_cast<unsigned char>(line[j]))) {
        ++j;
    }
    return line.substr(i, j - i);
}

bool equals_upcased(std::string_view word, std::string_view keyword_text) {
    if (word.size() != keyword_text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upcase(word[i]) != keyword_text[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view first_token(std::string_view line, std::array<char, token_limit + 1>& token) {
    std::string_view word = first_word(text_of(line));
    std::size_t n = word.size() < token_limit ? word.size() : token_limit;
    for (std::size_t i = 0; i < n; ++i) {
        token[i] = upcase(word[i]);
    }
    token[n] = '\0';
    return std::string_view(token.data(), n);
}

keyword classify_line(std::string_view line) {
    // Every keyword is shorter than the token cut, so comparing the uncut
    // word gives the same answer as comparing the token.
    std::string_view word = first_word(line);
    switch (word.size()) {
        case 4:
            return equals_upcased(word, keyword_separator) ? keyword::separator : keyword::none;
        case 5:
            return equals_upcased(word, keyword_sender) ? keyword::sender : keyword::none;
        case 8:
            return equals_upcased(word, keyword_subject) ? keyword::subject : keyword::none;
        default:
            return keyword::none;
    }
}

}  // namespace quorlin
