// Arbitrary folder bytes through the line scanner and the listing. The
// scanner's lines are the input cut where the line rules say, and the
// listing prints two lines per entry whose names stay inside their folder.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "fuzz_support.h"
#include "mailbox/line_scanner.h"

namespace {

using namespace quorlin_fuzz;
using quorlin::keyword;

void check_line_rules(std::string_view bytes, const std::vector<line_span>& lines) {
    for (const line_span& span : lines) {
        std::string_view line = bytes.substr(span.offset, span.size);
        expect(!line.empty(), "no line is empty");
        std::size_t lf = line.find('\n');
        bool last = span.offset + span.size == bytes.size();
        if (lf != std::string_view::npos) {
            expect(lf == line.size() - 1, "an LF ends its line");
            expect(line.size() <= quorlin::line_limit ||
                       (line.size() == quorlin::line_limit + 1 && line[line.size() - 2] == '\r'),
                   "a line holds at most 510 characters, CR LF counting as one");
        } else if (!last) {
            expect(line.size() == quorlin::line_limit, "a line without LF is cut at the limit");
            expect(!(line.back() == '\r' && bytes[span.offset + span.size] == '\n'),
                   "a CR LF pair at the limit is not split");
        } else {
            expect(line.size() <= quorlin::line_limit, "the last line is within the limit");
        }

        std::array<char, quorlin::token_limit + 1> buffer;
        std::string_view token = quorlin::first_token(line, buffer);
        expect(token.size() <= quorlin::token_limit, "a token holds at most 31 characters");
        for (char c : token) {
            expect(!quorlin::is_space(static_cast<unsigned char>(c)) && c != '\0' &&
                       !(c >= 'a' && c <= 'z'),
                   "a token is one uppercased word");
        }
        keyword expected = token == quorlin::keyword_separator ? keyword::separator
                           : token == quorlin::keyword_sender  ? keyword::sender
                           : token == quorlin::keyword_subject ? keyword::subject
                                                               : keyword::none;
        expect(quorlin::classify_line(line) == expected, "a line's keyword is its first token");
    }
}

struct expected_entry {
    std::uint32_t number;
    std::uint32_t count;
};

// The listing's state machine, in its plainest form.
std::vector<expected_entry> expected_entries(std::string_view bytes,
                                             const std::vector<line_span>& lines) {
    std::vector<expected_entry> entries;
    bool in_header = false;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        keyword k = quorlin::classify_line(bytes.substr(lines[i].offset, lines[i].size));
        std::uint32_t line_number = static_cast<std::uint32_t>(i + 1);
        if (!in_header && k == keyword::separator) {
            number = line_number;
            in_header = true;
        } else if (in_header && k == keyword::subject) {
            entries.push_back({number, line_number - number});
            in_header = false;
        }
    }
    return entries;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        expect(lf != std::string_view::npos, "the listing ends with a line end");
        parts.push_back(text.substr(0, lf));
        text.remove_prefix(lf + 1);
    }
    return parts;
}

void check_name(std::string_view name_line, std::uint32_t number) {
    constexpr std::string_view suffix = ".eml";
    expect(name_line.size() > suffix.size() &&
               name_line.substr(name_line.size() - suffix.size()) == suffix,
           "an entry name ends in .eml");
    std::string_view name = name_line.substr(0, name_line.size() - suffix.size());
    expect(name.size() <= 255, "an entry name holds at most 255 characters");
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        expect(b > 0x20 && b < 0x80 && c != '\\',
               "an entry name holds no blank, control or high byte");
    }
    std::size_t slash = name.find('/');
    std::string_view last = name;
    if (slash != std::string_view::npos) {
        std::string_view sender = name.substr(0, slash);
        last = name.substr(slash + 1);
        expect(!sender.empty() && sender != "." && sender != "..",
               "the sender folder is a plain name");
        expect(last.find('/') == std::string_view::npos, "an entry name has at most one slash");
    }
    std::string prefix = std::to_string(number) + "!";
    expect(last.substr(0, prefix.size()) == prefix,
           "the last component begins with the message's number and !");
}

void check_listing(std::string_view bytes, const std::vector<line_span>& lines) {
    put_file(folder_file, bytes);
    quorlin::archive_path.set(folder_file);
    captured_run run = run_captured(quorlin::list_archive);
    expect(run.status == 0, "a readable folder lists");
    std::vector<expected_entry> entries = expected_entries(bytes, lines);
    std::vector<std::string_view> out = split_lines(run.out);
    expect(out.size() == 2 * entries.size(), "two lines per entry");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        check_name(out[2 * i], entries[i].number);
        std::string_view date_line = out[2 * i + 1];
        std::string count = " " + std::to_string(entries[i].count);
        expect(date_line.size() > count.size() && date_line.front() == '<' &&
                   date_line.substr(date_line.size() - count.size()) == count,
               "the date line ends with the line count");
        expect(date_line.size() - count.size() <= 63, "the date text holds at most 63 characters");
    }
}

// The same bytes read in pieces of varying size, as from a pipe: the lines
// must not depend on how the reads fall. A packet socket hands each piece
// to one read, so the pieces are the same on every run.
std::vector<line_span> scan_in_pieces(std::string_view bytes) {
    int ends[2];
    expect(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
           "a socket pair");
    std::uint32_t state = 2166136261u;
    for (char c : bytes.substr(0, 64)) {
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    std::size_t average = bytes.size() / 40 + 1;
    std::size_t offset = 0;
    for (int pieces = 0; offset < bytes.size(); ++pieces) {
        state = state * 1664525u + 1013904223u;
        std::size_t n = 1 + (state >> 8) % (2 * average);
        if (n > bytes.size() - offset || pieces == 100) {
            n = bytes.size() - offset;
        }
        expect(::write(ends[0], bytes.data() + offset, n) == static_cast<ssize_t>(n),
               "the socket takes every piece");
        offset += n;
    }
    ::close(ends[0]);

    std::vector<line_span> lines;
    quorlin::line_scanner scanner(ends[1]);
    std::string_view line;
    offset = 0;
    quorlin::scan_status status;
    while ((status = quorlin::read_line(scanner, line)) == quorlin::scan_status::line) {
        expect(line == bytes.substr(offset, line.size()), "lines are the input's bytes in order");
        lines.push_back({offset, line.size()});
        offset += line.size();
    }
    expect(status == quorlin::scan_status::end && offset == bytes.size(),
           "short reads lose nothing");
    ::close(ends[1]);
    return lines;
}

bool same_lines(const std::vector<line_span>& a, const std::vector<line_span>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].size != b[i].size) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    put_file(folder_file, bytes);
    std::vector<line_span> lines = scan_lines(folder_file, bytes);
    check_line_rules(bytes, lines);
    check_listing(bytes, lines);

    expect(same_lines(lines, scan_in_pieces(bytes)), "lines do not depend on how reads fall");
    return 0;
}
