// The listing for programs (v): one line per message with its size, its
// date as numbers and its entry name, for the same messages as l.
#include <iostream>
#include <string>
#include <vector>

#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// One line of v read back.
struct sized_entry {
    // The count from the first twelve columns, where v right-aligns it with leading spaces.
    std::uint64_t size = 0;
    std::string date;
    std::string name;
};

// Adds a test failure where a line is not "%12llu YYYY-MM-DD HH:MM:SS NAME".
std::vector<sized_entry> parse_sized_listing(const std::string& out) {
    std::vector<sized_entry> entries;
    std::size_t start = 0;
    // Walks the output one line at a time; every line must end in '\n', and a final line without
    // one is a failure that ends the parse, so its text is not returned.
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "no line end at the end";
        if (end == std::string::npos) {
            break;
        }
        std::string line = out.substr(start, end - start);
        start = end + 1;
        // Dropping a trailing CR lets lines ended by CR LF parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Each 'n' in the pattern must be a digit and every other character must match exactly;
        // the pattern is checked against columns 13 to 31.
        const std::string shape = "nnnn-nn-nn nn:nn:nn";
        // Column 12 and column 32 must be spaces, and at least one name character must follow. The
        // size column is spaces and then digits that run exactly to column 12. For example, "
        // 123 " has its first non-space at 9 and its first non-digit after that at 12. A column of
        // spaces alone fails.
        bool shaped = line.size() > 33 && line[12] == ' ' && line[32] == ' ' &&
                      line.find_first_not_of(' ') < 12 &&
                      line.find_first_not_of("0123456789", line.find_first_not_of(' ')) == 12;
        for (std::size_t i = 0; shaped && i < shape.size(); ++i) {
            char c = line[13 + i];
            shaped = shape[i] == 'n' ? c >= '0' && c <= '9' : c == shape[i];
        }
        // A malformed line is recorded as a failure and skipped, so the lines after it are still
        // parsed and checked.
        EXPECT_TRUE(shaped) << "not a line of v: " << line;
        if (!shaped) {
            continue;
        }
        // stoull skips the leading spaces of the padded size column.
        entries.push_back({std::stoull(line.substr(0, 12)), line.substr(13, 19), line.substr(33)});
    }
    return entries;
}

// Right-aligns a size to twelve columns, the way v prints it: 57 becomes ten spaces and then "57".
// The size must have at most twelve digits.
std::string padded_size(std::size_t size) {
    std::string digits = std::to_string(size);
    return std::string(12 - digits.size(), ' ') + digits;
}

class SizedListing : public tool_test {};

struct date_case {
    const char* what;
    std::string message;
    std::string date;
};

TEST_F(SizedListing, OneLinePerMessageWithItsDate) {
    const std::string head = "From: A\nSubject: S\n";
    // Where a case finds no usable date, the listing shows 1970-01-01 00:00:00.
    const std::vector<date_case> cases = {
        {"the separator's date", "From a Mon Mar 15 09:15:02 2004\n" + head + "\nbody\n",
         "2004-03-15 09:15:02"},
        {"no seconds, a one-digit hour and day", "From a Sat Apr  1 9:05 2000\n" + head,
         "2000-04-01 09:05:00"},
        {"a time zone in the separator", "From a Wed Feb  9 22:02 MET 2000\n" + head,
         "2000-02-09 22:02:00"},
        {"the Date: line wins over the separator's date, as written",
         "From a Mon Mar 15 09:15:02 2004\nDate: Fri, 9 Jun 2006 00:44:16 -0700\n" + head,
         "2006-06-09 00:44:16"},
        {"a patch's placeholder separator date gives way",
         "From 8c7b2a1 Mon Sep 17 00:00:00 2001\n" + head +
             "Date: Tue, 30 Aug 2022 11:19:07 -0400\n\nbody\n",
         "2022-08-30 11:19:07"},
        {"a first Date: line that is no date: the separator's",
         "From a Mon Mar 15 09:15:02 2004\nDate: soon\nDate: Fri, 9 Jun 2006 00:44:16 -0700\n" +
             head,
         "2004-03-15 09:15:02"},
        {"years mail programs show as they are",
         "From -\nDate: Sat, 1 Jan 1850 12:00:00 +0000\n" + head, "1850-01-01 12:00:00"},
        {"the year 1", "From -\nDate: Mon, 1 Jan 0001 00:00:00 +0000\n" + head,
         "0001-01-01 00:00:00"},
        {"a separator without one: the Date: line",
         "From -\n" + head + "Date: Fri, 9 Jun 2006 00:44:16 -0700\n\nbody\n",
         "2006-06-09 00:44:16"},
        {"a separator whose date is out of range",
         "From a Mon Mar 32 09:15:02 2004\nDate: 30 Jun 2022 18:27:04 -0400\n" + head,
         "2022-06-30 18:27:04"},
        {"a two-digit year", "From -\nDate: Thu, 9 Feb 00 22:02 +0100\n" + head,
         "2000-02-09 22:02:00"},
        {"CR LF", "From -\r\nDate: Fri, 9 Jun 2006 00:44:16 -0700\r\nFrom: A\r\n\r\n",
         "2006-06-09 00:44:16"},
        {"only the first Date: line counts",
         "From -\nDate: soon\nDate: Fri, 9 Jun 2006 00:44:16 -0700\n" + head,
         "1970-01-01 00:00:00"},
        {"a Date: line in the body is none",
         "From -\n" + head + "\nDate: Fri, 9 Jun 2006 00:44:16 -0700\n", "1970-01-01 00:00:00"},
        {"no date at all", "From Russia with love\n" + head, "1970-01-01 00:00:00"},
    };
    // Each case rewrites "box" with one message, so that message's whole length is the size v
    // reports.
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", c.message);
        run_result r = run({"v", "box"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string name = c.message.find("From: A") != std::string::npos ? "A/1!" : "1!";
        if (c.message.find("Subject: S") != std::string::npos) {
            name += "S";
        }
        EXPECT_EQ(r.out, console_text(padded_size(c.message.size()) + " " + c.date + " " + name +
                                      ".eml\n"));
    }
}

// v lists the messages l lists, in the same order and under the same
// names; each size is the bytes e writes for the entry, less the line end
// e adds to a message that ends without one.
TEST_F(SizedListing, TheMessagesOfTheListingWithTheSizesOfWhatEWrites) {
    // The second folder starts with a blank line and mixes a CR LF message with LF ones. It has a
    // message without a subject and ends on "last" with no line end.
    std::vector<std::string> folders = {
        read_file(QUORLIN_SAMPLE_FOLDER),
        " \nFrom a Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: S\r\n\r\n" +
            std::string(1500, 'x') + "\r\nFrom b\nFrom: B\n\nno subject\nFrom c\nlast"};
    std::vector<fs::path> corpus = corpus_files();
    if (corpus.empty()) {
        std::cout << "[ skipped ] the corpus part: no shared/corpus beside the project\n";
    }
    for (const fs::path& file : corpus) {
        folders.push_back(read_file(file));
    }
    for (std::size_t f = 0; f < folders.size(); ++f) {
        // The first two folders are named by their index, and corpus folders by file name;
        // corpus[f - 2] lines up because the corpus files follow the two built-in folders.
        SCOPED_TRACE(f < 2 ? std::to_string(f) : corpus[f - 2].filename().string());
        const std::string& folder = folders[f];
        write("box", folder);
        run_result v = run({"v", "box"});
        run_result l = run({"l", "box"});
        // A single message file of the corpus is no folder: v says so.
        std::size_t first = folder.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        first = folder.find_first_not_of(" \t\r\n", first);
        // A folder of blanks only leaves first at npos and is expected to list successfully, with
        // no entries.
        if (first != std::string::npos && folder.compare(first, 5, "From ") != 0) {
            EXPECT_EQ(v.status, 1);
            EXPECT_EQ(v.out, "");
            EXPECT_EQ(v.err,
                      "quorlin: box: not a mail folder: its first line that is not blank "
                      "is no \"From \" line\n");
            continue;
        }
        ASSERT_EQ(v.status, 0) << v.err;
        std::vector<sized_entry> sized = parse_sized_listing(v.out);
        std::vector<listed_entry> listed = parse_listing(l.out);
        // The model gives each message's byte offsets, from start up to end, which v's size must
        // equal.
        std::vector<numbered_message> messages = numbered_messages(folder);
        // Asserted rather than expected, because the loop below indexes all three vectors by k.
        ASSERT_EQ(sized.size(), listed.size());
        ASSERT_EQ(sized.size(), messages.size());
        for (std::size_t k = 0; k < sized.size(); ++k) {
            SCOPED_TRACE(listed[k].name);
            EXPECT_EQ(sized[k].name, listed[k].name);
            std::size_t end = messages[k].end;
            EXPECT_EQ(sized[k].size, end - messages[k].start);
            run_result e = run({"e", "box", listed[k].file_name});
            ASSERT_EQ(e.status, 0) << e.err;
            std::string written = read(listed[k].file_name);
            // Each written file is removed once it has been read, so none stay in the test
            // directory.
            fs::remove(path(listed[k].file_name));
            // end - 1 is the message's last byte; if it is not '\n', e adds a line end. With "From
            // c\nlast" the written file is longer than the size by added_line_end().size().
            bool added = folder[end - 1] != '\n';
            EXPECT_EQ(sized[k].size, written.size() - (added ? added_line_end().size() : 0));
        }
    }
}

struct corpus_row {
    const char* file;
    // Zero-based position of the line in v's output.
    std::size_t index;  // of the entry
    std::string date;
    std::string name;
};

// Each row pins a date and a name worked out by hand from one corpus file; sizes are left to the
// test above.
TEST_F(SizedListing, HandWorkedCorpusRows) {
    fs::path dir = corpus_directory();
    if (dir.empty()) {
        GTEST_SKIP() << "no shared/corpus beside the project";
    }
    const std::vector<corpus_row> rows = {
        // "From - " and a Date: line two lines below the subject.
        {"mimekit-jwz-summary.mbox", 0, "1991-09-19 12:41:43",
         "'Nathaniel_Borenstein'_(nsb)/1!Star_Trek_Party!.eml"},
        // The Date: line's, not the separator's placeholder (2001-09-17).
        {"git-sample.mboxrd", 0, "2006-06-09 00:44:16",
         "mboxrd_writer_(mboxrd@example.com)/1![PATCH]_a_commit_with_escaped_From_lines.eml"},
        // A body line that starts a message: no date anywhere.
        {"git-sample.mboxrd", 1, "1970-01-01 00:00:00", "8!.eml"},
        // The Date: line as written (15:44:05 -0500), where the separator
        // says 22:02 MET; LF and CR LF alike.
        {"mailbox-lf.mbox", 0, "2000-02-09 15:44:05",
         "William_Park_(parkw@better.net)/1!Re!_File_Conversion_From_HTML_to_PS_and_TIFF.eml"},
        {"mailbox-crlf.mbox", 0, "2000-02-09 15:44:05",
         "William_Park_(parkw@better.net)/1!Re!_File_Conversion_From_HTML_to_PS_and_TIFF.eml"},
        {"mu-relational.mbox", 3, "2001-05-06 22:17:15", "26!Priority_2.eml"},
    };
    for (const corpus_row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.index));
        write("box", read_file(dir / row.file));
        run_result r = run({"v", "box"});
        std::vector<sized_entry> sized = parse_sized_listing(r.out);
        // Asserted so that the index is known to be in range before sized is subscripted.
        ASSERT_GT(sized.size(), row.index);
        EXPECT_EQ(sized[row.index].date, row.date);
        EXPECT_EQ(sized[row.index].name, row.name);
    }
}

TEST_F(SizedListing, AFailureIsOneLineAndNothingElse) {
    // No usage text: the reader is a program.
    run_result r = run({"v", "missing"});
    // Status 1 with a single line on err and nothing on out, for a file that does not exist.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorlin: missing: No such file or directory\n");
    // The directory case is checked only when native_tool() holds.
    if (native_tool()) {
        fs::create_directory(path("dir"));
        r = run({"v", "dir"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: dir: Is a directory\n");
    }
    // An empty folder lists nothing, and names after the folder are not read.
    write("empty", "");
    // "more" is never created, so a success with an empty err shows it was not opened.
    r = run({"V", "empty", "more"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quorlin_test
