#include "line_scanner.h"

#include <cerrno>
#include <cstring>

#include "characters.h"
#include "platform.h"
#include "read_ahead.h"

namespace quorlin {

namespace {

// Takes the next block read ahead, with what is left of this one moved in
// front of it.
bool refill_from_ahead(line_scanner& s) {
    while (s.end - s.begin < line_lookahead && !s.at_eof) {
        read_block next = take_block(*s.ahead);
        std::size_t left = s.end - s.begin;
        char* front = next.base + line_scanner::carry_room - left;
        std::memcpy(front, s.data + s.begin, left);
        s.data_offset += s.begin;
        s.data_offset -= line_scanner::carry_room - left;
        if (s.held != nullptr) {
            give_back_block(*s.ahead, s.held);
        }
        s.held = next.base;
        s.data = next.base;
        s.begin = line_scanner::carry_room - left;
        s.end = line_scanner::carry_room + next.size;
        s.mask_valid = false;
        if (next.error != 0) {
            s.error = next.error;
            return false;
        }
        s.at_eof = next.end;
    }
    return true;
}

// Moves what is left to the front and reads one more block behind it.
bool refill(line_scanner& s) {
    if (s.ahead != nullptr) {
        return refill_from_ahead(s);
    }
    std::size_t left = s.end - s.begin;
    if (left > 0 && s.begin > 0) {
        std::memmove(s.data, s.data + s.begin, left);
    }
    s.data_offset += s.begin;
    s.begin = 0;
    s.end = left;
    s.mask_valid = false;
    while (s.end < line_lookahead && !s.at_eof) {
        long n = os_read(s.fd, s.data + s.end, line_scanner::block_size);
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

scan_status read_line_refilling(line_scanner& s, std::string_view& line) {
    if (s.error != 0) {
        return scan_status::error;
    }
    if (s.end - s.begin < line_lookahead && !s.at_eof && !refill(s)) {
        return scan_status::error;
    }
    if (s.end - s.begin >= line_lookahead) {
        return read_line(s, line);
    }
    // Near the end of the file: what is left may hold no LF at all.
    std::size_t available = s.end - s.begin;
    if (available == 0) {
        return scan_status::end;
    }
    const char* start = s.data + s.begin;
    const void* lf = std::memchr(start, '\n', available);
    std::size_t length = available < line_limit ? available : line_limit;
    if (lf != nullptr) {
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        if (lf_ends_line(start, at)) {
            length = at + 1;
        }
    }
    line = std::string_view(start, length);
    s.begin += length;
    ++s.line_number;
    s.line_begins_text = s.next_begins_text;
    s.next_begins_text = line.back() == '\n';
    return scan_status::line;
}

std::uint32_t pass_lines(line_scanner& s, std::uint32_t count, const first_bytes& stop_before) {
    // Locals, not the scanner's fields: byte loads may alias them, which
    // would make the compiler reload and store them for every line.
    const char* data = s.data;
    const std::size_t end = s.end;
    std::size_t start = s.begin;
    std::size_t chunk = start & ~std::size_t{63};
    std::uint64_t found = lf_mask_from(s, chunk, start);
    std::uint32_t remaining = count;
    // Each line needs the limit and two more bytes read to know its end.
    while (remaining > 0 && end - start >= line_lookahead) {
        if (stop_before[static_cast<unsigned char>(data[start])]) {
            break;
        }
        start = advance_line(data, start, chunk, found);
        --remaining;
    }
    std::uint32_t passed = count - remaining;
    if (passed > 0) {
        s.next_begins_text = data[start - 1] == '\n';
    }
    s.begin = start;
    s.line_number += passed;
    s.mask_chunk = chunk;
    s.mask = found;
    s.mask_valid = true;
    return passed;
}

std::string_view unread_bytes(const line_scanner& s) {
    return std::string_view(s.data + s.begin, s.end - s.begin);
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

// The first word's bytes, at most `limit` of them, ending at white space,
// NUL or the end of the line.
std::string_view first_word(std::string_view line, std::size_t limit) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    std::size_t j = i;
    std::size_t stop = line.size() - i > limit ? i + limit : line.size();
    while (j < stop && line[j] != '\0' && !is_space(static_cast<unsigned char>(line[j]))) {
        ++j;
    }
    return line.substr(i, j - i);
}

}  // namespace

std::string_view first_token(std::string_view line, std::array<char, token_limit + 1>& token) {
    std::string_view word = first_word(line, token_limit);
    std::size_t n = word.size() < token_limit ? word.size() : token_limit;
    for (std::size_t i = 0; i < n; ++i) {
        token[i] = upcase(word[i]);
    }
    token[n] = '\0';
    return std::string_view(token.data(), n);
}

line_kind classify_first_word(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    const char* p = line.data() + i;
    const std::size_t n = line.size() - i;
    // Whether the first word ends after k bytes; the longest keyword has 8,
    // so the rest of a longer word is never read.
    auto word_ends_at = [p, n](std::size_t k) {
        return k == n || p[k] == '\0' || is_space(static_cast<unsigned char>(p[k]));
    };
    // Setting bit 5 lowers an ASCII letter and maps no other byte onto one.
    auto letter = [p](std::size_t k, char lower) { return (p[k] | 0x20) == lower; };
    if (n >= 5 && letter(0, 'f') && letter(1, 'r') && letter(2, 'o') && letter(3, 'm') &&
        p[4] == ':' && word_ends_at(5)) {
        return line_kind::sender;
    }
    if (n >= 8 && letter(0, 's') && letter(1, 'u') && letter(2, 'b') && letter(3, 'j') &&
        letter(4, 'e') && letter(5, 'c') && letter(6, 't') && p[7] == ':' && word_ends_at(8)) {
        return line_kind::subject;
    }
    return line_kind::other;
}

}  // namespace quorlin
