#include "line_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorlin {
namespace {

struct lines_result {
    std::vector<std::string> lines;
    std::vector<bool> begin_text;        // per line: whether it begins a text line
    std::vector<std::uint64_t> offsets;  // per line: where it starts in the input
    scan_status last = scan_status::line;
};

// A regular file is mapped a window at a time, anything else read in
// blocks; both must hand out the same lines.
const reading both_ways[] = {reading::blocks_only, reading::mapped_where_possible};

const char* way_name(reading how) {
    return how == reading::blocks_only ? "read in blocks" : "mapped";
}

// A temporary file that holds `bytes`, read from its start.
std::unique_ptr<FILE, int (*)(FILE*)> file_with(const std::string& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    std::fflush(file.get());
    ::lseek(fileno(file.get()), 0, SEEK_SET);
    return file;
}

// Scans bytes from a real file, as the commands do.
lines_result scan(const std::string& bytes, reading how = reading::mapped_where_possible) {
    auto file = file_with(bytes);
    line_scanner scanner(fileno(file.get()), how);
    lines_result result;
    std::string_view line;
    for (;;) {
        std::uint64_t offset = scanner.next_line_offset();
        if ((result.last = scanner.read_line(line)) != scan_status::line) {
            break;
        }
        result.lines.emplace_back(line);
        result.begin_text.push_back(scanner.line_begins_text());
        result.offsets.push_back(offset);
        EXPECT_EQ(scanner.line_number(), result.lines.size());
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
    for (reading how : both_ways) {
        for (const line_case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(way_name(how));
            lines_result result = scan(c.input, how);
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
    for (reading how : both_ways) {
        for (const begin_case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(way_name(how));
            lines_result result = scan(c.input, how);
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
    // Lines of every length around the limit, well past one window.
    std::string input;
    for (int round = 0; input.size() < 3 * block_source::window_size; ++round) {
        for (std::size_t n = 500; n < 520; ++n) {
            input += repeat(static_cast<char>('a' + round % 26), n);
            input += (n % 3 == 0) ? "\r\n" : "\n";
        }
    }
    for (reading how : both_ways) {
        SCOPED_TRACE(way_name(how));
        lines_result result = scan(input, how);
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
// keyword-like first bytes, larger than one window.
std::string awkward_folder(unsigned seed) {
    std::string text;
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245U + 12345U;
        return state >> 8;
    };
    const char* starts[] = {"From x\n", "Subject: y\n", " folded\n", "body\n", "sfx\n", "\n"};
    while (text.size() < 3 * block_source::window_size) {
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

TEST(SkipLines, AgreesWithReadLine) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const std::string text = awkward_folder(seed);
        std::vector<std::string> expected = scan(text).lines;
        const auto total = static_cast<std::uint32_t>(expected.size());
        // Skipping n lines in bulk lands where n lines read one by one end.
        for (reading how : both_ways) {
            SCOPED_TRACE(way_name(how));
            for (std::uint32_t n : {0U, 1U, 7U, 100U, 1000U, 4000U, total - 1, total, total + 1}) {
                SCOPED_TRACE(n);
                auto file = file_with(text);
                line_scanner scanner(fileno(file.get()), how);
                EXPECT_EQ(scanner.skip_lines(n), n <= total ? scan_status::line : scan_status::end);
                EXPECT_EQ(scanner.line_number(), std::min(n, total));
                std::uint64_t want = 0;
                for (std::size_t i = 0; i < n && i < expected.size(); ++i) {
                    want += expected[i].size();
                }
                EXPECT_EQ(scanner.next_line_offset(), want);
                std::string_view line;
                ASSERT_EQ(scanner.read_line(line),
                          n < total ? scan_status::line : scan_status::end);
                if (n < total) {
                    EXPECT_EQ(line, expected[n]);
                    EXPECT_EQ(scanner.line_begins_text(), n == 0 || expected[n - 1].back() == '\n');
                }
            }
        }
    }
}

struct seen_line {
    std::uint32_t number;
    std::string line;
    line_kind kind;
    bool begins_text;
    std::uint64_t offset;
    bool operator==(const seen_line&) const = default;
};

// Every line of the input with what is known of it, worked out from the
// lines read one by one: where each starts, and whether the one before
// ended in LF.
std::vector<seen_line> every_line(const std::string& text) {
    std::vector<std::string> lines = scan(text).lines;
    std::vector<seen_line> all;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bool begins = i == 0 || lines[i - 1].back() == '\n';
        all.push_back({static_cast<std::uint32_t>(i + 1), lines[i], classify_line(lines[i], begins),
                       begins, at});
        at += lines[i].size();
    }
    return all;
}

// What a reader of a folder takes: only the separators (bodies_only),
// every line of each header section as well (every_header_line), or of the
// header sections only the lines of a kind other than `other`
// (header_lines_of_note).
enum class taking { bodies_only, every_header_line, header_lines_of_note };

const char* taking_name(taking what) {
    switch (what) {
        case taking::bodies_only:
            return "bodies only";
        case taking::every_header_line:
            return "every header line";
        case taking::header_lines_of_note:
            return "header lines of note";
    }
    return "";
}

// The lines that matter, as the listing takes them: a header section runs
// from a separator to an empty line; in a body only separators matter.
std::vector<seen_line> lines_that_matter(int fd, reading how, taking what) {
    line_scanner scanner(fd, how);
    std::vector<seen_line> seen;
    bool in_header = false;
    std::string_view line;
    line_kind kind = line_kind::other;
    for (;;) {
        scan_status status = !in_header ? scanner.skip_to_separator(line)
                             : what == taking::header_lines_of_note
                                 ? scanner.read_header_line_of_note(line, kind)
                                 : scanner.read_header_line(line, kind);
        if (!in_header) {
            kind = line_kind::separator;
        }
        if (status != scan_status::line) {
            EXPECT_EQ(status, scan_status::end);
            break;
        }
        // The lines passed over still count: the number and the offset come
        // after them.
        seen.push_back({scanner.line_number(), std::string(line), kind, scanner.line_begins_text(),
                        scanner.next_line_offset() - line.size()});
        if (kind == line_kind::separator) {
            in_header = what != taking::bodies_only;
        } else if (kind == line_kind::empty) {
            in_header = false;
        }
    }
    return seen;
}

// Separators right after lines of every length up to two chunks and a bit,
// after a 510-character piece, after CR LF across the limit, and
// look-alikes that are not separators.
std::string separators_at_every_alignment() {
    std::string text;
    for (std::size_t n = 0; n < 200; ++n) {
        text += "From s" + std::to_string(n) + "\n\nbody\n" + std::string(n, 'b') + "\n";
        text += n % 3 == 0 ? "Fro\n" : n % 3 == 1 ? "From\n" : "FFrom x\n";
    }
    text += std::string(510, 'c') + "From not a separator\n";
    text += std::string(509, 'c') + "\r\nFrom after crlf\n\n";
    text += std::string(1200, 'c') + "\nFrom after a long line\n\n";
    text += std::string(3000, 'd') + "\nFrom after a longer line";
    return text;
}

// Header sections whose lines start at every offset within a chunk, with
// sender and subject lines among look-alikes: folded, after blanks or
// other white space, cut short, in other cases; a header line longer than
// the limit whose piece starts like a sender line; and an empty line to end
// each section.
std::string header_lines_at_every_alignment() {
    const std::vector<std::string> look_alikes = {
        "Fro\n",
        "Sub\n",
        "Subj\n",
        "Sender: x\n",
        "Fromage: x\n",
        "Subjects: x\n",
        "\tfor <ann@example.org>;\n",
        "\tfrom: folded\n",
        "  Subject: folded\n",
        "                 From: after 17 blanks\n",
        "\vFrom: after a VT\n",
        "\rFrom: after a CR\n",
        " \n",
        "\t\r\n",
        "FROM:\n",
        "sUbJeCt:\tx\r\n",
        std::string("From\0: x\n", 10),
        "Received: from x\n",
    };
    std::string text;
    for (std::size_t n = 0; n < 130; ++n) {
        text += "From s" + std::to_string(n) + "\n" + std::string(n, 'h') + ": x\n";
        for (std::size_t k = 0; k < 4; ++k) {
            text += look_alikes[(n + k * 5) % look_alikes.size()];
        }
        text += n % 2 == 0 ? "From: Ann\n" : "Subject: Hi\r\n";
        text += n % 4 == 0 ? "\r\nbody\n" : "\nbody\n";
    }
    text += "From long\n" + std::string(510, 'x') + "From: a piece\n";
    text += std::string(509, 'x') + "\r\nSubject: after crlf\n";
    text += std::string(600, 'y') + "\n\nbody\n";
    return text;
}

// What a reader that takes `what` must be handed, from every line of the
// input as lines_that_matter walks them.
std::vector<seen_line> lines_a_reader_wants(const std::vector<seen_line>& all, taking what) {
    std::vector<seen_line> want;
    bool in_header = false;
    for (const seen_line& l : all) {
        if ((in_header && (what != taking::header_lines_of_note || l.kind != line_kind::other)) ||
            l.kind == line_kind::separator) {
            want.push_back(l);
        }
        if (l.kind == line_kind::separator) {
            in_header = what != taking::bodies_only;
        } else if (l.kind == line_kind::empty) {
            in_header = false;
        }
    }
    return want;
}

const taking every_taking[] = {taking::bodies_only, taking::every_header_line,
                               taking::header_lines_of_note};

TEST(ReadLineThatMatters, PassesOverBodiesToTheNextSeparator) {
    std::vector<std::string> texts = {separators_at_every_alignment(),
                                      header_lines_at_every_alignment()};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        texts.push_back(awkward_folder(seed));
    }
    for (const std::string& text : texts) {
        const std::vector<seen_line> all = every_line(text);
        for (taking what : every_taking) {
            // What the listing must be handed, from the lines alone.
            const std::vector<seen_line> want = lines_a_reader_wants(all, what);
            ASSERT_FALSE(want.empty());
            for (reading how : both_ways) {
                SCOPED_TRACE(way_name(how));
                SCOPED_TRACE(taking_name(what));
                auto file = file_with(text);
                EXPECT_EQ(lines_that_matter(fileno(file.get()), how, what), want);
            }
        }
    }
}

// A folder that puts separator lines wherever a pass that picks line starts
// by their first byte could step over them: at the very start, after LF and
// after CR LF, at the end without a line end, holding only "From " and its
// line end, a NUL, or more than the limit, back to back, after lines that
// reach the limit, and starting just before, at and after a chunk's edge.
// Among them: lines that only look like separators, a piece of a long line
// that starts with "From " (no separator: it begins no text line), header
// lines of every kind, and body text that never starts with a capital.
std::string folder_of_separators(unsigned seed, std::size_t size) {
    std::uint32_t state = seed * 2654435761U + 1;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525U + 1013904223U;
        return (state >> 8) % bound;
    };
    auto line_end = [&] { return next(3) == 0 ? "\r\n" : "\n"; };
    auto letters = [&](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            unsigned pick = next(40);
            text += pick < 26   ? static_cast<char>('a' + pick)
                    : pick < 36 ? ' '
                    : pick < 38 ? 'f'
                                : '\0';
        }
        return text;
    };
    const std::string separator_tails[] = {
        "", "ann@example.org  Mon Jan  1 00:00:00 2024", " ", std::string("a\0b", 3), "From x",
    };
    const std::string look_alikes[] = {
        "from x",  "From\tx", ">From x", "Fro",       "From",     "FROM x",
        " From x", "FFrom x", "From:x",  "Fromage x", "\tFrom x", std::string("From\0x", 6),
        "F",       "",
    };
    const std::string header_lines[] = {
        "From: ann",
        "Subject: hi",
        "Date: Mon, 1 Jan 2024 00:00:00 +0000",
        "  subject: folded",
        "\tfrom: folded",
        "                 From: after 17 blanks",
        "DATE:",
        "X-From: x",
    };
    std::string text = seed % 2 == 1 ? "From first" + std::string(line_end()) : "";
    while (text.size() < size) {
        switch (next(10)) {
            case 0: {
                // The next line starts just before, at or after a chunk's
                // edge, where a mapped file's chunks fall.
                std::size_t at = 62 + next(4);  // 62, 63, 64 or 65
                std::size_t fill = (at + 128 - text.size() % 64) % 64;
                if (fill < 2) {
                    fill += 64;
                }
                text += letters(fill - 1) + "\n";
                [[fallthrough]];
            }
            case 1:
                text += "From " + separator_tails[next(std::size(separator_tails))] + line_end();
                break;
            case 2:
                for (std::uint32_t n = 2 + next(3); n > 0; --n) {
                    text += "From " + letters(next(8)) + line_end();
                }
                break;
            case 3:
                text += "From " + letters(line_limit + next(800)) + line_end();
                break;
            case 4: {
                // A line that reaches the limit, then what follows its last
                // piece: no separator unless an LF came between, but a
                // header line of note all the same.
                std::size_t pieces = 1 + next(2);
                std::size_t n = pieces * line_limit - next(2);
                const char* ends[] = {"", "\n", "\r\n"};
                const char* after[] = {"From after a long line", "From: after a long line",
                                       "date: after a long line"};
                text += letters(n) + ends[next(3)] + after[next(3)] + line_end();
                break;
            }
            case 5:
                text += look_alikes[next(std::size(look_alikes))] + line_end();
                break;
            case 6:
                text += header_lines[next(std::size(header_lines))] + line_end();
                break;
            case 7:
                text += line_end();  // ends a header section
                break;
            default:
                for (std::uint32_t n = next(30); n > 0; --n) {
                    text += letters(next(150)) + line_end();
                }
                break;
        }
    }
    const std::string last[] = {"From ", "From the end", "Fro", "body", ""};
    return text + last[next(std::size(last))];
}

// Where separator lines start by the byte rule alone: "From " at the start
// of the input or right after an LF, since every LF ends a line or a piece.
std::vector<std::uint64_t> separator_offsets(const std::string& text) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((at == 0 || text[at - 1] == '\n') &&
            text.compare(at, separator_prefix.size(), separator_prefix) == 0) {
            offsets.push_back(at);
        }
    }
    return offsets;
}

TEST(BulkPasses, FindEverySeparatorThatLinesReadOneByOneFind) {
    struct folder_case {
        unsigned seed;
        std::size_t size;
    };
    const folder_case cases[] = {
        {1, 3000},
        {2, 3000},
        {3, 70000},
        {4, 300000},
        {5, 3 * block_source::block_size + 1000},
        {6, block_source::window_size + 300000},
    };
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::string text = folder_of_separators(c.seed, c.size);
        const std::vector<seen_line> all = every_line(text);
        // The lines read one by one are the reference: first they are held
        // to the byte rule.
        std::vector<std::uint64_t> read_separators;
        std::size_t at_chunk_edge = 0;
        for (const seen_line& l : all) {
            if (l.kind == line_kind::separator) {
                read_separators.push_back(l.offset);
                at_chunk_edge += l.offset % chunk_size == 0;
            }
        }
        ASSERT_EQ(read_separators, separator_offsets(text));
        if (c.size > 10000) {
            ASSERT_GT(at_chunk_edge, 0U);
        }
        for (reading how : both_ways) {
            SCOPED_TRACE(way_name(how));
            auto file = file_with(text);
            for (taking what : every_taking) {
                SCOPED_TRACE(taking_name(what));
                ASSERT_EQ(::lseek(fileno(file.get()), 0, SEEK_SET), 0);
                EXPECT_EQ(lines_that_matter(fileno(file.get()), how, what),
                          lines_a_reader_wants(all, what));
            }
            // Skipping lines in steps of every size, some to just before a
            // separator, each followed by one line read, from one scanner:
            // a skip starts after a piece as well as after a whole line.
            ASSERT_EQ(::lseek(fileno(file.get()), 0, SEEK_SET), 0);
            line_scanner scanner(fileno(file.get()), how);
            std::uint32_t state = c.seed;
            std::size_t done = 0;  // lines passed so far
            while (done < all.size()) {
                state = state * 1664525U + 1013904223U;
                const std::uint32_t kind = (state >> 8) % 4;
                const std::uint32_t pick = state >> 10;
                std::size_t step = kind == 0   ? pick % 4
                                   : kind == 1 ? pick % 200
                                   : kind == 2 ? pick % 5000
                                               : 0;
                if (kind == 3) {
                    while (done + step < all.size() &&
                           all[done + step].kind != line_kind::separator) {
                        ++step;
                    }
                }
                ASSERT_EQ(scanner.skip_lines(static_cast<std::uint32_t>(step)),
                          done + step <= all.size() ? scan_status::line : scan_status::end);
                done = std::min(done + step, all.size());
                ASSERT_EQ(scanner.line_number(), done);
                std::string_view line;
                if (done == all.size()) {
                    EXPECT_EQ(scanner.read_line(line), scan_status::end);
                    break;
                }
                ASSERT_EQ(scanner.next_line_offset(), all[done].offset) << done;
                ASSERT_EQ(scanner.read_line(line), scan_status::line);
                EXPECT_EQ(line, all[done].line);
                EXPECT_EQ(scanner.line_begins_text(), all[done].begins_text);
                ++done;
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
    for (reading how : both_ways) {
        SCOPED_TRACE(way_name(how));
        line_scanner scanner(fds[0], how);
        std::string_view line;
        EXPECT_EQ(scanner.read_line(line), scan_status::error);
        EXPECT_EQ(scanner.error(), EBADF);
        EXPECT_EQ(scanner.read_line(line), scan_status::error);
    }
}

TEST(ReadLine, APipeIsReadInBlocksWhateverTheReadsHandOut) {
    // A pipe hands out a few KiB per read and cannot be mapped; every byte
    // must still come out in order.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string text;
    for (int i = 0; text.size() < 3 * block_source::block_size; ++i) {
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
    line_scanner scanner(fds[0]);
    std::string joined;
    std::string_view line;
    scan_status status;
    while ((status = scanner.read_line(line)) == scan_status::line) {
        joined += line;
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(status, scan_status::end);
    EXPECT_EQ(joined.size(), text.size());
    EXPECT_TRUE(joined == text);
}

TEST(ReadLine, AFileCutShortUnderAMappedWindowFailsWithoutACrash) {
    // A writer that takes no lock truncates the folder while it is read:
    // the mapped pages past the new end are gone. The pass must fail, not
    // die of a bus error, and never end as if the input had ended there.
    const std::string text = awkward_folder(4);
    for (long cut : {0L, 100000L}) {
        SCOPED_TRACE(cut);
        auto file = file_with(text);
        int fd = fileno(file.get());
        line_scanner scanner(fd);
        std::string_view line;
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(scanner.read_line(line), scan_status::line);
        }
        ASSERT_EQ(::ftruncate(fd, cut), 0);
        scan_status status;
        while ((status = scanner.skip_to_separator(line)) == scan_status::line) {
        }
        // Only a mapped file can tell: read in blocks, the input would
        // simply end.
        EXPECT_EQ(status, scan_status::error);
        EXPECT_TRUE(scanner.shrank());
    }
}

// The count a pass uses where the CPU cannot count bits itself; the CPUs
// that run the tests mostly can, so it is checked here on its own.
TEST(BitCount, CountsEverySetBit) {
    const std::pair<std::uint64_t, unsigned> cases[] = {
        {0, 0},
        {1, 1},
        {std::uint64_t{1} << 63, 1},
        {~std::uint64_t{0}, 64},
        {0x5555555555555555ULL, 32},
        {0x8000000000000001ULL, 2},
        {0x00FF00FF00FF00FFULL, 32},
        {0x0123456789ABCDEFULL, 32},
        {0xF0000000000000FFULL, 12},
    };
    for (const auto& [bits, count] : cases) {
        EXPECT_EQ(bit_count(bits), count) << std::hex << bits;
    }
}

TEST(StripNewline, RemovesLfOrCrLfWhole) {
    EXPECT_EQ(strip_newline("abc\n"), "abc");
    EXPECT_EQ(strip_newline("abc\r\n"), "abc");
    EXPECT_EQ(strip_newline("abc\r"), "abc\r");
    EXPECT_EQ(strip_newline("abc"), "abc");
    EXPECT_EQ(strip_newline("\r\n"), "");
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
        {"Date: Fri, 9 Jun 2006 00:44:16 -0700\n", true, line_kind::date},
        {"  DATE:\r\n", true, line_kind::date},
        {"date:\tx\n", false, line_kind::date},
        {"Date:x\n", true, line_kind::other},
        {"X-Date: x\n", true, line_kind::other},
        {"Dated: x\n", true, line_kind::other},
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
