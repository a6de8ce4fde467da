#include "mailbox/line_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mailbox/read_ahead.h"

namespace quorlin {
namespace {

struct lines_result {
    std::vector<std::string> lines;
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
    while ((result.last = read_line(*scanner, line)) == scan_status::line) {
        result.lines.emplace_back(line);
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
                std::uint32_t passed = pass_lines(*scanner, left, false);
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

        // Passing until a possible keyword skips exactly the lines that
        // cannot hold one, as the listing does.
        for (bool reading_ahead : both_ways) {
            SCOPED_TRACE(reading_ahead ? "reading ahead" : "reading for itself");
            auto file = file_with(text);
            test_scanner scanner(fileno(file.get()), reading_ahead);
            std::vector<std::pair<std::uint32_t, std::string>> seen;
            std::string_view line;
            for (;;) {
                pass_lines(*scanner, UINT32_MAX, true);
                if (read_line(*scanner, line) != scan_status::line) {
                    break;
                }
                seen.emplace_back(scanner->line_number, std::string(line));
            }
            std::vector<std::pair<std::uint32_t, std::string>> want;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (may_start_keyword[static_cast<unsigned char>(expected[i][0])]) {
                    want.emplace_back(static_cast<std::uint32_t>(i + 1), expected[i]);
                }
            }
            // Lines near a refill may be handed out as well; none may be lost.
            std::size_t j = 0;
            for (const auto& w : want) {
                while (j < seen.size() && seen[j].first < w.first) {
                    EXPECT_EQ(seen[j].second, expected[seen[j].first - 1]);
                    ++j;
                }
                ASSERT_LT(j, seen.size());
                EXPECT_EQ(seen[j], w);
                ++j;
            }
            EXPECT_EQ(scanner->line_number, expected.size());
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
    keyword kind;
};

TEST(FirstToken, UppercasedFirstWordAndKeywords) {
    const std::vector<token_case> cases = {
        {"From ann Mon Mar 15 09:15:02 2004\n", "FROM", keyword::separator},
        {"from the body\n", "FROM", keyword::separator},
        {" \tFrom indented\n", "FROM", keyword::separator},
        {"From: Ann\n", "FROM:", keyword::sender},
        {"FROM:\n", "FROM:", keyword::sender},
        {"From:Ann\n", "FROM:ANN", keyword::none},
        {"Subject: Hi\r\n", "SUBJECT:", keyword::subject},
        {"subject:\tx\n", "SUBJECT:", keyword::subject},
        {"Subject:x\n", "SUBJECT:X", keyword::none},
        {">From quoted\n", ">FROM", keyword::none},
        {"   \t\n", "", keyword::none},
        {"\n", "", keyword::none},
        {repeat('x', 40) + "\n", repeat('X', 31), keyword::none},
        {"\xC3\xA9t\xC3\xA9 x\n", "\xC3\xA9T\xC3\xA9", keyword::none},
        {std::string("From\0: x\n", 9), "FROM", keyword::separator},
        {std::string("\0From x\n", 8), "", keyword::none},
        {"\x0b\x0c"
         "From x\n",
         "FROM", keyword::separator},
        {"\xEF\xBB\xBF"
         "From x\n",
         "\xEF\xBB\xBF"
         "FROM",
         keyword::none},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::array<char, token_limit + 1> buffer;
        EXPECT_EQ(first_token(c.line, buffer), c.token);
        EXPECT_EQ(classify_line(c.line), c.kind);
    }
}

}  // namespace
}  // namespace quorlin
