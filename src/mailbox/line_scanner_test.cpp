#include "line_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "read_ahead.h"

namespace quorlin {
namespace {

struct lines_result {
    std::vector<std::string> lines;
    std::vector<bool> begin_text;        // per line: whether it begins a text line
    std::vector<std::uint64_t> offsets;  // per line: where it starts in the input
    scan_status last = scan_status::line;
};

// A scanner that reads for itself, or takes its blocks from a second
// thread reading ahead; both must hand out the same lines.
struct test_scanner {
    read_ahead_ptr ahead;
    std::unique_ptr<line_scanner> scanner;

    test_scanner(int fd, bool reading_ahead) : scanner(std::make_unique<line_scanner>(fd)) {
        if (reading_ahead) {
            ahead = start_read_ahead(fd, line_scanner::carry_room, line_scanner::block_size);
            EXPECT_TRUE(ahead);
            scanner->ahead = ahead.get();
        }
    }
    line_scanner& operator*() { return *scanner; }
    line_scanner* operator->() { return scanner.get(); }
};

const bool both_ways[] = {false, true};

// Scans bytes from a real file, as the commands do.
lines_result scan(const std::string& bytes, bool reading_ahead = false) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    std::fflush(file.get());
    int fd = fileno(file.get());
    ::lseek(fd, 0, SEEK_SET);
    test_scanner scanner(fd, reading_ahead);
    lines_result result;
    std::string_view line;
    for (;;) {
        std::uint64_t offset = next_line_offset(*scanner);
        if ((result.last = read_line(*scanner, line)) != scan_status::line) {
            break;
        }
        result.lines.emplace_back(line);
        result.begin_text.push_back(scanner->line_begins_text);
        result.offsets.push_back(offset);
        EXPECT_EQ(scanner->line_number, result.lines.size());
    }
    return result;
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct line_case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
};

TEST(ReadLine, SplitsAtLineEndsAndTheLimit) {
    const std::string a510 = repeat('a', 510);
    const std::vector<line_case> cases = {
        {"empty file", "", {}},
        {"no final line end", "one\ntwo", {"one\n", "two"}},
        {"blank lines", "\n\n", {"\n", "\n"}},
        {"510 characters and LF", a510 + "\n", {a510, "\n"}},
        {"509 characters and LF", repeat('a', 509) + "\n", {repeat('a', 509) + "\n"}},
        {"509 characters and CR LF count as 510",
         repeat('a', 509) + "\r\n",
         {repeat('a', 509) + "\r\n"}},
        {"510 characters and CR LF", a510 + "\r\n", {a510, "\r\n"}},
        {"1200 characters",
         repeat('b', 1200) + "\n",
         {repeat('b', 510), repeat('b', 510), repeat('b', 180) + "\n"}},
        {"lone CR is an ordinary byte", "a\rb\r\nc\n", {"a\rb\r\n", "c\n"}},
        {"CR at the limit without LF",
         repeat('c', 509) + "\rx\n",
         {repeat('c', 509) + "\r", "x\n"}},
        {"Ctrl-Z loses nothing",
         std::string("a\x1a") + "b\nc\n",
         {std::string("a\x1a") + "b\n", "c\n"}},
        {"NUL bytes are carried", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"long line without final line end", repeat('d', 600), {repeat('d', 510), repeat('d', 90)}},
    };
    for (bool reading_ahead : both_ways) {
        for (const line_case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
            lines_result result = scan(c.input, reading_ahead);
            EXPECT_EQ(result.last, scan_status::end);
            EXPECT_EQ(result.lines, c.lines);
        }
    }
}

TEST(ReadLine, KnowsWhichLinesBeginATextLineAndWhere) {
    // Only the first piece of a text line begins one: the line before it
    // ended in LF, or it is the first.
    const std::string a510 = repeat('a', 510);
    struct begin_case {
        const char* what;
        std::string input;
        std::vector<bool> begins;
    };
    const std::vector<begin_case> cases = {
        {"short lines", "From a\nb\n\nc", {true, true, true, true}},
        {"a piece after 510 characters", a510 + "From x\nnext\n", {true, false, true}},
        {"the LF after 510 characters", a510 + "\nFrom x\n", {true, false, true}},
        {"CR LF after 510 characters", a510 + "\r\nFrom x\n", {true, false, true}},
        {"509 characters and CR LF are one line", repeat('a', 509) + "\r\nFrom x\n", {true, true}},
        {"a lone CR ends nothing", "a\rFrom x\nb\n", {true, true}},
        {"1200 characters", repeat('b', 1200) + "\nc\n", {true, false, false, true}},
    };
    for (bool reading_ahead : both_ways) {
        for (const begin_case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
            lines_result result = scan(c.input, reading_ahead);
            EXPECT_EQ(result.begin_text, c.begins);
            std::uint64_t at = 0;
            for (std::size_t i = 0; i < result.lines.size(); ++i) {
                EXPECT_EQ(result.offsets[i], at) << i;
                at += result.lines[i].size();
            }
        }
    }
}

TEST(ReadLine, LinesAcrossManyBlocksKeepEveryByte) {
    // Lines of every length around the limit, well past one read block.
    std::string input;
    for (int round = 0; input.size() < 3 * line_scanner::block_size; ++round) {
        for (std::size_t n = 500; n < 520; ++n) {
            input += repeat(static_cast<char>('a' + round % 26), n);
            input += (n % 3 == 0) ? "\r\n" : "\n";
        }
    }
    for (bool reading_ahead : both_ways) {
        SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
        lines_result result = scan(input, reading_ahead);
        ASSERT_EQ(result.last, scan_status::end);
        std::string joined;
        for (const std::string& line : result.lines) {
            EXPECT_LE(line.size(), line_limit + 1);
            if (line.size() == line_limit + 1) {
                EXPECT_EQ(line.substr(line_limit - 1), "\r\n");
            }
            joined += line;
        }
        EXPECT_EQ(joined, input);
    }
}

// Folders with lines of every awkward length, CR LF across the limit and
// keyword-like first bytes, larger than one read block.
std::string awkward_folder(unsigned seed) {
    std::string text;
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245U + 12345U;
        return state >> 8;
    };
    const char* starts[] = {"From x\n", "Subject: y\n", " folded\n", "body\n", "sfx\n", "\n"};
    while (text.size() < 3 * line_scanner::block_size) {
        unsigned kind = next() % 8;
        if (kind < 6) {
            text += starts[kind];
        } else {
            std::size_t n = 500 + next() % 30 + (kind == 7 ? 1000 : 0);
            text += std::string(n, static_cast<char>('a' + next() % 26));
            text += next() % 2 ? "\r\n" : "\n";
        }
    }
    return text;
}

std::unique_ptr<FILE, int (*)(FILE*)> file_with(const std::string& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    std::fflush(file.get());
    ::lseek(fileno(file.get()), 0, SEEK_SET);
    return file;
}

TEST(PassLines, AgreesWithReadLine) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::string text = awkward_folder(seed);
        std::vector<std::string> expected = scan(text).lines;

        // Passing n lines in bulk lands where n lines read one by one end.
        for (std::uint32_t n : {1U, 7U, 100U, 1000U, 4000U}) {
            auto file = file_with(text);
            auto scanner = std::make_unique<line_scanner>(fileno(file.get()));
            std::uint32_t left = n;
            std::size_t consumed = 0;
            std::string_view line;
            while (left > 0) {
                std::size_t before = unread_bytes(*scanner).size();
                std::uint32_t passed = pass_lines(*scanner, left, no_candidates);
                consumed += before - unread_bytes(*scanner).size();
                left -= passed;
                if (passed == 0) {
                    if (read_line(*scanner, line) != scan_status::line) {
                        break;
                    }
                    consumed += line.size();
                    --left;
                }
            }
            std::size_t want = 0;
            for (std::size_t i = 0; i < n && i < expected.size(); ++i) {
                want += expected[i].size();
            }
            EXPECT_EQ(consumed, want) << n;
            EXPECT_EQ(scanner->line_number, std::min<std::size_t>(n, expected.size()));
            ASSERT_EQ(read_line(*scanner, line),
                      n < expected.size() ? scan_status::line : scan_status::end);
            if (n < expected.size()) {
                EXPECT_EQ(line, expected[n]);
            }
        }

        // Passing until a line whose first byte is in the set skips exactly
        // the lines that cannot be one, as the listing does, and still knows
        // which lines begin a text line and where they start.
        for (const first_bytes* stops : {&header_section_candidates, &separator_candidates}) {
            for (bool reading_ahead : both_ways) {
                SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
                SCOPED_TRACE(stops == &separator_candidates ? "separators" : "header lines");
                auto file = file_with(text);
                test_scanner scanner(fileno(file.get()), reading_ahead);
                struct seen_line {
                    std::uint32_t number;
                    std::string line;
                    bool begins_text;
                    std::uint64_t offset;
                    bool operator==(const seen_line&) const = default;
                };
                std::vector<seen_line> seen;
                std::string_view line;
                for (;;) {
                    pass_lines(*scanner, UINT32_MAX, *stops);
                    std::uint64_t offset = next_line_offset(*scanner);
                    if (read_line(*scanner, line) != scan_status::line) {
                        break;
                    }
                    seen.push_back({scanner->line_number, std::string(line),
                                    scanner->line_begins_text, offset});
                }
                // Worked out from the lines alone: where each starts, and
                // whether the one before ended in LF.
                std::vector<seen_line> all;
                std::uint64_t at = 0;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    bool begins = i == 0 || expected[i - 1].back() == '\n';
                    all.push_back({static_cast<std::uint32_t>(i + 1), expected[i], begins, at});
                    at += expected[i].size();
                }
                // Lines near a refill may be handed out as well; none that
                // the set names may be passed over.
                std::size_t j = 0;
                for (const seen_line& want : all) {
                    bool must_see = (*stops)[static_cast<unsigned char>(want.line[0])];
                    if (j < seen.size() && seen[j].number == want.number) {
                        EXPECT_EQ(seen[j], want);
                        ++j;
                    } else {
                        EXPECT_FALSE(must_see) << "line " << want.number << " passed over";
                    }
                }
                EXPECT_EQ(j, seen.size());
                EXPECT_EQ(scanner->line_number, expected.size());
            }
        }
    }
}

TEST(ReadLine, ReadErrorIsNotTheEndOfInput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    ::close(fds[0]);
    // A descriptor that cannot be read, standing in for a directory.
    for (bool reading_ahead : both_ways) {
        SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
        test_scanner scanner(fds[0], reading_ahead);
        std::string_view line;
        EXPECT_EQ(read_line(*scanner, line), scan_status::error);
        EXPECT_EQ(scanner->error, EBADF);
        EXPECT_EQ(read_line(*scanner, line), scan_status::error);
    }
}

TEST(ReadLine, ShortReadsStillFillWholeBlocksAhead) {
    // A pipe hands out a few KiB per read; the blocks read ahead must still
    // carry every byte in order.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string text;
    for (int i = 0; text.size() < 3 * line_scanner::block_size; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < text.size()) {
            ssize_t n =
                ::write(fds[1], text.data() + at, std::min<std::size_t>(4096, text.size() - at));
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    test_scanner scanner(fds[0], true);
    std::string joined;
    std::string_view line;
    scan_status status;
    while ((status = read_line(*scanner, line)) == scan_status::line) {
        joined += line;
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(status, scan_status::end);
    EXPECT_EQ(joined.size(), text.size());
    EXPECT_TRUE(joined == text);
}

TEST(StripNewline, RemovesLfOrCrLfWhole) {
    EXPECT_EQ(strip_newline("abc\n"), "abc");
    EXPECT_EQ(strip_newline("abc\r\n"), "abc");
    EXPECT_EQ(strip_newline("abc\r"), "abc\r");
    EXPECT_EQ(strip_newline("abc"), "abc");
    EXPECT_EQ(strip_newline("\r\n"), "");
}

struct token_case {
    std::string line;
    std::string token;
};

TEST(FirstToken, UppercasedFirstWord) {
    const std::vector<token_case> cases = {
        {"From ann Mon Mar 15 09:15:02 2004\n", "FROM"},
        {" \tFrom: indented\n", "FROM:"},
        {"From:Ann\n", "FROM:ANN"},
        {"subject:\tx\n", "SUBJECT:"},
        {"   \t\n", ""},
        {"\n", ""},
        {repeat('x', 40) + "\n", repeat('X', 31)},
        {"\xC3\xA9t\xC3\xA9 x\n", "\xC3\xA9T\xC3\xA9"},
        {std::string("From\0: x\n", 9), "FROM"},
        {std::string("\0From x\n", 8), ""},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::array<char, token_limit + 1> buffer;
        EXPECT_EQ(first_token(c.line, buffer), c.token);
    }
}

struct kind_case {
    std::string line;
    bool begins_text;
    line_kind kind;
};

TEST(ClassifyLine, SeparatorsOnlyWhereEveryMailReaderSplits) {
    const std::vector<kind_case> cases = {
        // A separator begins a text line with exactly "From ".
        {"From ann Mon Mar 15 09:15:02 2004\n", true, line_kind::separator},
        {"From ann Mon Mar 15 09:15:02 2004\r\n", true, line_kind::separator},
        {"From \n", true, line_kind::separator},
        {"From  two spaces\n", true, line_kind::separator},
        {"From ann", true, line_kind::separator},
        {"From ann\n", false, line_kind::other},  // a piece of a longer line
        {"from here\n", true, line_kind::other},
        {" From x\n", true, line_kind::other},
        {"\tFrom x\n", true, line_kind::other},
        {"FROM x\n", true, line_kind::other},
        {"FROM\n", true, line_kind::other},
        {"From\tx\n", true, line_kind::other},
        {"From\n", true, line_kind::other},
        {">From x\n", true, line_kind::other},
        {"Fromage\n", true, line_kind::other},
        {"\xEF\xBB\xBF"
         "From x\n",
         true, line_kind::other},
        {std::string("From\0x\n", 7), true, line_kind::other},
        // Header lines: their first word in any case, blanks allowed before.
        {"From: Ann\n", true, line_kind::sender},
        {"FROM:\n", true, line_kind::sender},
        {"  from:\tAnn\r\n", true, line_kind::sender},
        {"From: Ann\n", false, line_kind::sender},
        {"From:Ann\n", true, line_kind::other},
        {"Subject: Hi\r\n", true, line_kind::subject},
        {"subject:\tx\n", true, line_kind::subject},
        {" SUBJECT: x\n", false, line_kind::subject},
        {"Subject:x\n", true, line_kind::other},
        {std::string("Subject:\0x\n", 11), true, line_kind::subject},
        // An empty line holds only its line end and begins a text line.
        {"\n", true, line_kind::empty},
        {"\r\n", true, line_kind::empty},
        {"\n", false, line_kind::other},  // what follows a 510-character piece
        {"\r\n", false, line_kind::other},
        {" \n", true, line_kind::other},
        {"\t\r\n", true, line_kind::other},
        {"\r", true, line_kind::other},
        {"body\n", true, line_kind::other},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.begins_text ? "begins a text line" : "continues one");
        EXPECT_EQ(classify_line(c.line, c.begins_text), c.kind);
    }
}

}  // namespace
}  // namespace quorlin
