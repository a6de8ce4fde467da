// Splitting a Windows command line into words, by the rules the C runtime
// follows to build argv, so that quoting works as it always did; only the
// text is taken in UTF-16, before any code page has touched it. Free of
// system headers, so the rules are tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The program's name first: up to the first blank outside double quotes,
// quotes dropped, backslashes as they are. Then each word: blanks outside
// quotes end it; 2n backslashes before a quote give n and the quote opens
// or closes a quoted part, 2n+1 give n and a literal quote; inside a quoted
// part "" is a literal quote; other backslashes are as they are.
template <typename Unit>
std::vector<std::basic_string<Unit>> split_command_line(std::basic_string_view<Unit> line) {
    const auto blank = [](Unit c) { return c == Unit(' ') || c == Unit('\t'); };
    std::vector<std::basic_string<Unit>> words;
    std::size_t i = 0;

    std::basic_string<Unit> name;
    bool quoted = false;
    for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
        if (line[i] == Unit('"')) {
            quoted = !quoted;
        } else {
            name += line[i];
        }
    }
    words.push_back(name);

    for (;;) {
        while (i < line.size() && blank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return words;
        }
        std::basic_string<Unit> word;
        quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            std::size_t backslashes = 0;
            for (; i < line.size() && line[i] == Unit('\\'); ++i) {
                ++backslashes;
            }
            if (i < line.size() && line[i] == Unit('"')) {
                word.append(backslashes / 2, Unit('\\'));
                if (backslashes % 2 == 1) {
                    word += Unit('"');
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == Unit('"')) {
                    word += Unit('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word.append(backslashes, Unit('\\'));
                if (i < line.size() && (quoted || !blank(line[i]))) {
                    word += line[i];
                    ++i;
                }
            }
        }
        words.push_back(word);
    }
}

}  // namespace quorlin
