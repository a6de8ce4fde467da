// Arbitrary folder bytes through the line scanner and the listings. The
// scanner's lines are the input cut where the line rules say, each of the
// kind the rules give it; l prints two lines per message: the name its
// header section gives it, and a date line with its line count; v one line
// per message: its size, its date as numbers and its entry name.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "characters.h"
#include "fuzz_support.h"
#include "line_scanner.h"

namespace {

using namespace quorlin_fuzz;

void check_line_rules(std::string_view bytes, const std::vector<line_span>& lines) {
    for (const line_span& span : lines) {
        std::string_view line = bytes.substr(span.offset, span.size);
        // Where lines end was checked against the line rule as they were
        // scanned (scan_lines); here, what each line is.
        bool begins = begins_text_by_rule(bytes, span.offset);
        expect(span.begins_text == begins,
               "a line begins a text line when it is the first or follows an LF");

        std::array<char, quorlin::token_limit + 1> buffer;
        std::string_view token = quorlin::first_token(line, buffer);
        expect(token.size() <= quorlin::token_limit, "a token holds at most 31 characters");
        for (char c : token) {
            expect(!quorlin::is_space(static_cast<unsigned char>(c)) && c != '\0' &&
                       !(c >= 'a' && c <= 'z'),
                   "a token is one uppercased word");
        }
        // Both ways, so that a line's place cannot hide a fault in the rule.
        expect(quorlin::classify_line(line, begins) == line_kind_by_rule(line, begins),
               "a line's kind follows the line rules");
        expect(quorlin::classify_line(line, !begins) == line_kind_by_rule(line, !begins),
               "a line's kind follows the line rules wherever it stands");
    }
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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Two digits from `low` to `high`.
bool two_digits_within(std::string_view text, int low, int high) {
    if (text.size() != 2 || !is_digit(text[0]) || !is_digit(text[1])) {
        return false;
    }
    int value = (text[0] - '0') * 10 + (text[1] - '0');
    return value >= low && value <= high;
}

// "YYYY-MM-DD HH:MM:SS" with each field in range.
bool is_numeric_date(std::string_view date) {
    return date.size() == 19 && is_digit(date[0]) && is_digit(date[1]) && is_digit(date[2]) &&
           is_digit(date[3]) && date[4] == '-' && two_digits_within(date.substr(5, 2), 1, 12) &&
           date[7] == '-' && two_digits_within(date.substr(8, 2), 1, 31) && date[10] == ' ' &&
           two_digits_within(date.substr(11, 2), 0, 23) && date[13] == ':' &&
           two_digits_within(date.substr(14, 2), 0, 59) && date[16] == ':' &&
           two_digits_within(date.substr(17, 2), 0, 59);
}

// v: a line per message, in the listing's order, "%12llu DATE NAME.eml".
void check_sizes_listing(const std::vector<expected_message>& messages,
                         const std::vector<std::string_view>& listed_dates) {
    captured_run run = run_captured({"v", folder_file});
    expect(run.status == 0, "a readable folder lists with sizes");
    std::vector<std::string_view> out = split_lines(run.out);
    expect(out.size() == messages.size(), "v prints one line per message");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const expected_message& m = messages[i];
        char size[32];
        std::snprintf(size, sizeof size, "%12llu ",
                      static_cast<unsigned long long>(m.end - m.start));
        std::string_view line = out[i];
        expect(line.starts_with(size), "v gives the message's size in 12 columns first");
        line.remove_prefix(std::string_view(size).size());
        expect(line.size() > 20 && line[19] == ' ' && line.substr(20) == m.name + ".eml",
               "v ends each line with the entry name as l prints it");
        std::string_view date = line.substr(0, 19);
        expect(is_numeric_date(date), "v's date is YYYY-MM-DD HH:MM:SS, each field in range");
        std::string expected = numeric_date_by_rule(listed_dates[i], m);
        if (date != expected) {
            std::fprintf(stderr, "message at line %u: v shows %.19s, the rule gives %s\n",
                         static_cast<unsigned>(m.number), date.data(), expected.c_str());
        }
        expect(date == expected,
               "v's date is the separator's, else the first Date: line's, else 1970's");
    }
}

void check_listing(std::string_view bytes, const std::vector<line_span>& lines) {
    put_file(folder_file, bytes);
    captured_run run = run_captured({"l", folder_file});
    expect(run.status == 0, "a readable folder lists");
    std::vector<expected_message> messages =
        messages_by_rule(bytes, lines, line_kinds_by_rule(bytes, lines));
    std::vector<std::string_view> out = split_lines(run.out);
    std::vector<std::string_view> listed_dates;
    expect(out.size() == 2 * messages.size(), "two lines per message");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        check_name(out[2 * i], messages[i].number);
        expect(out[2 * i] == messages[i].name + ".eml",
               "the entry name is the last sender and the first subject of the header section");
        std::string_view date_line = out[2 * i + 1];
        std::string count = " " + std::to_string(messages[i].count);
        expect(date_line.size() > count.size() && date_line.front() == '<' &&
                   date_line.substr(date_line.size() - count.size()) == count,
               "the date line ends with the line count");
        expect(date_line.size() - count.size() <= 63, "the date text holds at most 63 characters");
        listed_dates.push_back(date_line.substr(0, date_line.size() - count.size()));
    }
    check_sizes_listing(messages, listed_dates);
}

// Hash of the input's first bytes: what varies the reads and the passes, the
// same on every run of one input.
std::uint32_t input_seed(std::string_view bytes) {
    std::uint32_t state = 2166136261u;
    for (char c : bytes.substr(0, 64)) {
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return state;
}

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The bytes in pieces of varying size, as from a pipe: the read end of a
// packet socket, which hands each piece to one read, so the pieces are the
// same on every run.
int socket_in_pieces(std::string_view bytes) {
    int ends[2];
    expect(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
           "a socket pair");
    std::uint32_t state = input_seed(bytes);
    std::size_t average = bytes.size() / 40 + 1;
    std::size_t offset = 0;
    for (int pieces = 0; offset < bytes.size(); ++pieces) {
        std::size_t n = 1 + next_random(state) % (2 * average);
        if (n > bytes.size() - offset || pieces == 100) {
            n = bytes.size() - offset;
        }
        expect(::write(ends[0], bytes.data() + offset, n) == static_cast<ssize_t>(n),
               "the socket takes every piece");
        offset += n;
    }
    ::close(ends[0]);
    return ends[1];
}

// The lines must not depend on how the reads fall.
std::vector<line_span> scan_in_pieces(std::string_view bytes) {
    int fd = socket_in_pieces(bytes);
    std::vector<line_span> lines;
    quorlin::line_scanner scanner(fd);
    std::string_view line;
    std::size_t offset = 0;
    quorlin::scan_status status;
    while ((status = scanner.read_line(line)) == quorlin::scan_status::line) {
        expect(line == bytes.substr(offset, line.size()), "lines are the input's bytes in order");
        lines.push_back({offset, line.size(), scanner.line_begins_text()});
        offset += line.size();
    }
    expect(status == quorlin::scan_status::end && offset == bytes.size(),
           "short reads lose nothing");
    ::close(fd);
    return lines;
}

// Lines passed over in bulk, as the listing and the selection do, must be
// the same lines read one by one: skips of varying length, passes to the
// next line that matters in a header section or a body, and reads between
// them.
void check_passes(int fd, std::string_view bytes, const std::vector<line_span>& lines,
                  std::uint32_t state) {
    quorlin::line_scanner scanner(fd);
    std::size_t next = 0;  // the index of the next line to come
    for (;;) {
        std::uint32_t choice = next_random(state);
        if (choice % 3 == 0) {
            std::uint32_t count = (choice >> 2) % 4 == 0 ? UINT32_MAX : 1 + (choice >> 4) % 16;
            quorlin::scan_status status = scanner.skip_lines(count);
            bool all_there = count <= lines.size() - next;
            std::size_t reached = all_there ? next + count : lines.size();
            expect(status == (all_there ? quorlin::scan_status::line : quorlin::scan_status::end),
                   "a skip ends early only at the end of the input");
            expect(scanner.line_number() == reached, "a skip counts the lines it passes");
            if (reached < lines.size()) {
                expect(scanner.next_line_offset() == lines[reached].offset,
                       "a skip ends where a line starts");
            }
            next = reached;
            continue;
        }
        // The line to come: the next one, or in a body the next separator.
        bool body = choice % 3 == 1 && (choice >> 2) % 2 == 0;
        std::size_t want = next;
        auto kind_of = [&](std::size_t i) {
            return line_kind_by_rule(bytes.substr(lines[i].offset, lines[i].size),
                                     begins_text_by_rule(bytes, lines[i].offset));
        };
        while (body && want < lines.size() && kind_of(want) != quorlin::line_kind::separator) {
            ++want;
        }
        std::string_view line;
        quorlin::line_kind kind = quorlin::line_kind::other;
        quorlin::scan_status status = choice % 3 == 1
                                          ? scanner.read_line_that_matters(!body, line, kind)
                                          : scanner.read_line(line);
        if (want == lines.size()) {
            expect(status == quorlin::scan_status::end, "passes and reads end with the input");
            expect(scanner.line_number() == lines.size(), "every line passed is counted");
            return;
        }
        expect(status == quorlin::scan_status::line, "a line is read after passes");
        const line_span& span = lines[want];
        next = want + 1;
        expect(line == bytes.substr(span.offset, span.size) && scanner.line_number() == next,
               "a line read after a pass is the next line that matters");
        expect(scanner.line_begins_text() == begins_text_by_rule(bytes, span.offset),
               "after a pass, whether a line begins a text line is still known");
        expect(choice % 3 != 1 || kind == kind_of(want), "a line that matters has its kind");
    }
}

bool same_lines(const std::vector<line_span>& a, const std::vector<line_span>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].size != b[i].size ||
            a[i].begins_text != b[i].begins_text) {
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

    std::uint32_t seed = input_seed(bytes);
    int fd = open_scratch_file(folder_file);
    check_passes(fd, bytes, lines, seed);
    ::close(fd);
    fd = socket_in_pieces(bytes);
    check_passes(fd, bytes, lines, seed ^ 0x5bd1e995u);
    ::close(fd);
    return 0;
}
