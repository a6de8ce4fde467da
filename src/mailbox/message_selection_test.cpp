/*
 * Exercises the entry-name number reader and the message selector. parse_message_number runs over
 * a table of names and over a 300-digit prefix. select_messages runs on a temporary file through
 * scan_folder, with visitors that record what they are handed. select_in asks for the message at
 * one line and checks its byte span and header lines, while date_seeker checks that other-kind
 * header lines come only while asked for. Compile-time checks pin down which types satisfy
 * message_visitor.
 */
#include "message_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// An empty number means the name must be rejected; otherwise the parse must succeed and store
// exactly that value.
struct number_case {
    std::string name;
    std::optional<std::uint32_t> number;
};

TEST(ParseMessageNumber, ReadsTheLeadingNumberLikeScanf) {
    const std::vector<number_case> cases = {
        {"12!Hello.eml", 12},
        {"0012!x", 12},
        {"12abc!x", 12},
        {" 12!x", 12},
        {"\t\n12!x", 12},
        {"+12!x", 12},
        {"-1!x", 4294967295U},
        {"-0!x", 0},
        {"0!x", 0},
        {"4294967295!x", 4294967295U},
        {"4294967296!x", 0},  // wraps modulo 2^32
        {"4294967308!x", 12},
        {"12", 12},  // no "!": the whole name
        {"12.eml", 12},
        {"99!12", 99},
        {"1 2!x", 1},
        {"Hello.eml", std::nullopt},
        {"!12", std::nullopt},
        {"", std::nullopt},
        {"+!x", std::nullopt},
        {"-", std::nullopt},
        {"+-1!x", std::nullopt},
        {"Ann_Lee/12!Hello.eml", std::nullopt},
        {"42_Ann/12!Hello.eml", 42},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with a value no case expects, so a parse that reports success without storing a
        // number fails the check.
        std::uint32_t number = 7;
        bool parsed = parse_message_number(c.name, number);
        EXPECT_EQ(parsed, c.number.has_value());
        if (c.number) {
            EXPECT_EQ(number, *c.number);
        }
    }
}

TEST(ParseMessageNumber, ALongPrefixIsReadFromItsStart) {
    // 300 digits, far past any fixed-width integer. Their value modulo 2^32,
    // worked out with arbitrary-precision arithmetic, is neither 0 nor the
    // largest number, so wrapping is told apart from giving up or saturating.
    std::string digits;
    for (int i = 0; i < 30; ++i) {
        digits += "1234567890";
    }
    std::uint32_t number = 0;
    ASSERT_TRUE(parse_message_number(digits + "!x", number));
    EXPECT_EQ(number, 3460238034U);
}

// One recorded call of visitor.header; the defaulted == lets whole sequences be compared with a
// single EXPECT_EQ.
struct header_seen {
    line_kind kind;
    std::string line;
    std::uint32_t number;
    bool operator==(const header_seen&) const = default;
};

enum class selection_status { found, no_message };

struct selected {
    selection_status status = selection_status::no_message;
    message_span span;
    std::vector<header_seen> headers;
};

// Writes the folder into a temporary file and runs `pass` on a scanner
// over it.
template <typename Pass>
void scan_folder(const std::string& folder, Pass&& pass) {
    // fclose closes the temporary file, which removes it, when scan_folder returns after pass has
    // run.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(folder.data(), 1, folder.size(), file.get()), folder.size());
    // The written bytes sit in the FILE buffer until flushed, and the descriptor's offset is then
    // set back to the start, because the scanner is built on the descriptor, not the FILE.
    std::fflush(file.get());
    ::lseek(fileno(file.get()), 0, SEEK_SET);
    auto scanner = std::make_unique<line_scanner>(fileno(file.get()));
    pass(*scanner);
}

// The message at line n alone.
selected select_in(const std::string& folder, std::uint32_t n) {
    // Records each header line and the span; found expects wanted because, without every_message,
    // select_messages skips any message not at a requested number.
    struct recorder {
        selected& result;
        void header(line_kind kind, std::string_view line, std::uint32_t at) {
            result.headers.push_back({kind, std::string(line), at});
        }
        void found(std::uint32_t, const message_span& span, std::uint32_t, bool wanted) {
            EXPECT_TRUE(wanted);
            result.status = selection_status::found;
            result.span = span;
        }
        void missing(std::uint32_t) { result.status = selection_status::no_message; }
        // Always true, so header lines of kind other are handed over one by one instead of passed
        // in bulk.
        bool other_lines_wanted() const { return true; }
    };
    selected result;
    recorder record{result};
    // A single number and every_message false: the pass stops once line n is settled, either as a
    // message start or as missing.
    const std::uint32_t numbers[] = {n};
    scan_folder(folder, [&](line_scanner& scanner) {
        EXPECT_TRUE(select_messages(scanner, message_choice{numbers, false}, record));
    });
    return result;
}

const std::string sep = "From a Mon Mar 15 09:15:02 2004\n";

// Only the sizes of before and message matter: the span must start at before.size() and end at
// before.size() plus message.size().
struct selection_case {
    const char* what;
    std::string folder;
    std::uint32_t n;
    selection_status status;
    // Where the message lies, by the bytes that come before it and its own.
    std::string before, message;
    bool ends_with_lf;
    std::vector<header_seen> headers;
};

TEST(SelectMessages, OneFromItsSeparatorToTheNext) {
    using enum line_kind;
    // 510 bytes with no line end: followed by a separator, it makes a line too long to be handed
    // out whole, and the cases below expect the separator text inside it never to start a message.
    const std::string a510(510, 'a');
    const std::string first = sep + "From: A\nSubject: S\n\nbody\nfrom here\n From x\n";
    const std::string second = sep + "Subject: T\nFrom: B\n\nFrom: body\nSubject: body\n";
    const std::string two = first + second;
    const std::vector<selection_case> cases = {
        {"the first message",
         two,
         1,
         selection_status::found,
         "",
         first,
         true,
         {{separator, sep, 1},
          {sender, "From: A\n", 2},
          {subject, "Subject: S\n", 3},
          {empty, "\n", 4}}},
        {"the last message; its header section ends at its empty line",
         two,
         8,
         selection_status::found,
         first,
         second,
         true,
         {{separator, sep, 8},
          {subject, "Subject: T\n", 9},
          {sender, "From: B\n", 10},
          {empty, "\n", 11}}},
        {"a header section ended by the next separator",
         sep + "From: A\n" + sep + "Subject: S\n",
         1,
         selection_status::found,
         "",
         sep + "From: A\n",
         true,
         {{separator, sep, 1}, {sender, "From: A\n", 2}}},
        {"a folder without a final line end",
         "junk\n" + sep + "Subject: S\n\nlast",
         2,
         selection_status::found,
         "junk\n",
         sep + "Subject: S\n\nlast",
         false,
         {{separator, sep, 2}, {subject, "Subject: S\n", 3}, {empty, "\n", 4}}},
        {"a separator after a long line's piece is only a body line",
         sep + "\n" + a510 + sep + sep,
         1,
         selection_status::found,
         "",
         sep + "\n" + a510 + sep,
         true,
         {{separator, sep, 1}, {empty, "\n", 2}}},
        {"line 0", two, 0, selection_status::no_message, "", "", true, {}},
        {"a line inside a message", two, 2, selection_status::no_message, "", "", true, {}},
        {"a body line starting with from", two, 6, selection_status::no_message, "", "", true, {}},
        {"an indented From", two, 7, selection_status::no_message, "", "", true, {}},
        {"a piece of a long line",
         sep + a510 + sep,
         3,
         selection_status::no_message,
         "",
         "",
         true,
         {}},
        {"past the end", two, 14, selection_status::no_message, "", "", true, {}},
        {"far past the end", two, 4000000000U, selection_status::no_message, "", "", true, {}},
        {"an empty folder", "", 1, selection_status::no_message, "", "", true, {}},
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.what);
        selected result = select_in(c.folder, c.n);
        EXPECT_EQ(result.status, c.status);
        if (c.status != selection_status::found) {
            continue;
        }
        EXPECT_EQ(result.span.start, c.before.size());
        EXPECT_EQ(result.span.end, c.before.size() + c.message.size());
        EXPECT_EQ(result.span.ends_with_lf, c.ends_with_lf);
        EXPECT_EQ(result.headers, c.headers);
    }
}

TEST(SelectMessages, OneFarIntoALargeFolder) {
    // Many windows before and inside the message.
    std::string before;
    std::uint32_t lines = 0;
    // Each chunk is four lines (separator, Subject:, empty, 300 b's), so lines + 1 is the
    // separator line of the message that follows.
    while (before.size() < 3 * block_source::window_size) {
        before += sep + "Subject: x\n\n" + std::string(300, 'b') + "\n";
        lines += 4;
    }
    std::string message = sep + "From: Far\n\n";
    // Its body of 700-byte lines spans at least two windows, and the trailing separator ends it
    // exactly at before.size() plus message.size().
    while (message.size() < 2 * block_source::window_size) {
        message += std::string(700, 'm') + "\n";
    }
    selected result = select_in(before + message + sep, lines + 1);
    ASSERT_EQ(result.status, selection_status::found);
    EXPECT_EQ(result.span.start, before.size());
    EXPECT_EQ(result.span.end, before.size() + message.size());
    EXPECT_EQ(result.headers.size(), 3U);  // separator, sender, empty line
}

// A visitor that, like the sized listing, wants the other header lines
// only until it has seen a Date: line; `declines` says it never wants them.
struct date_seeker {
    bool declines = false;
    // Set again at each separator and cleared by a line starting Date:, so each message's other
    // lines are wanted only up to its Date: line.
    bool wanting = true;
    std::vector<header_seen> headers;
    void header(line_kind kind, std::string_view line, std::uint32_t at) {
        headers.push_back({kind, std::string(line), at});
        if (kind == line_kind::separator) {
            wanting = true;
        } else if (line.starts_with("Date:")) {
            wanting = false;
        }
    }
    void found(std::uint32_t, const message_span&, std::uint32_t, bool) {}
    void missing(std::uint32_t) {}
    bool other_lines_wanted() const { return !declines && wanting; }
};

// A visitor whose choice is misspelt is no visitor: the call does not build,
// rather than handing it every line.
struct misspelt_visitor {
    void header(line_kind, std::string_view, std::uint32_t) {}
    void found(std::uint32_t, const message_span&, std::uint32_t, bool) {}
    void missing(std::uint32_t) {}
    bool other_line_wanted() const { return false; }
};
static_assert(message_visitor<date_seeker>);
// Holds because the misspelt visitor has other_line_wanted, not the other_lines_wanted the concept
// requires.
static_assert(!message_visitor<misspelt_visitor>);

TEST(SelectMessages, TheOtherHeaderLinesOnlyWhileTheVisitorWantsThem) {
    using enum line_kind;
    // Long enough bodies that the header lines are passed in bulk, not at
    // the end of the input one by one.
    const std::string body(400, 'b');
    // Separator at 1, Received: at 2, a tab-indented line at 3, From: 4, Date: 5, Subject: 6, X:
    // 7, empty 8, body 9; then separator 10, X: 11, Subject: 12, empty 13.
    const std::string folder = sep +
                               "Received: x\n\tfrom y\nFrom: A\nDate: d\nSubject: S\nX: y\n\n" +
                               body + "\n" + sep + "X: z\nSubject: T\n\n" + body + "\n";
    const std::vector<header_seen> of_note = {
        {separator, sep, 1},           {sender, "From: A\n", 4}, {date, "Date: d\n", 5},
        {subject, "Subject: S\n", 6},  {empty, "\n", 8},         {separator, sep, 10},
        {subject, "Subject: T\n", 12}, {empty, "\n", 13},
    };
    const std::vector<header_seen> until_the_date = {
        {separator, sep, 1},      {other, "Received: x\n", 2},
        {other, "\tfrom y\n", 3}, {sender, "From: A\n", 4},
        {date, "Date: d\n", 5},   {subject, "Subject: S\n", 6},
        {empty, "\n", 8},         {separator, sep, 10},
        {other, "X: z\n", 11},    {subject, "Subject: T\n", 12},
        {empty, "\n", 13},
    };
    for (bool declines : {true, false}) {
        SCOPED_TRACE(declines ? "declines them" : "wants them until a Date: line");
        date_seeker seeker;
        seeker.declines = declines;
        scan_folder(folder, [&](line_scanner& scanner) {
            // No numbers, with every_message: each message in the folder is handed to the seeker.
            EXPECT_TRUE(select_messages(scanner, message_choice{{}, true}, seeker));
        });
        EXPECT_EQ(seeker.headers, declines ? of_note : until_the_date);
    }
}

}  // namespace
}  // namespace quorlin
