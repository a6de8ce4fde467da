// Adding a message as mail programs save it: header fields from the first
// line on and no separator line. It goes in as one entry, after a separator
// line made from its From: and Date: fields, with every body line that
// would read as a separator quoted with ">".
#include <chrono>
#include <ctime>
#include <map>

#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// Five lines: the added message's separator is line 8, after the two empty
// lines an addition puts in front.
const std::string old_folder = "From a Mon Mar 15 09:15:02 2004\nFrom: Old\nSubject: Old\n\nbody\n";

// The separator line's date for a time of adding, as the C library writes
// it.
std::string utc_date(std::time_t t) {
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    return text;
}

struct plain_case {
    const char* what;
    std::string file;
    // The separator line, worked out by hand; where it is empty, the
    // message is dated at the time of adding, after "From " and `address`.
    std::string separator;
    std::string address;
    // What the folder stores after the separator line; empty: the file.
    std::string stored;
    std::string entry;  // the new entry's listed name
};

const std::vector<plain_case>& plain_cases() {
    static const std::vector<plain_case> cases = {
        {"a display name and an address; a weekday and a numeric zone",
         "From: Ann Smith <ann@example.org>\nTo: bob@example.org\nSubject: Lunch\n"
         "Date: Fri, 5 Mar 2021 09:07:03 +0100\n\nHi Bob,\n",
         "From ann@example.org Fri Mar  5 09:07:03 2021\n", "", "",
         "Ann_Smith_(ann@example.org)/7!Lunch.eml"},
        {"a bare address; no weekday, no seconds, a named zone",
         "Date: 29 Feb 2020 23:59 GMT\nFrom: ann@example.org\nSubject: Leap\n\nbody\n",
         "From ann@example.org Sat Feb 29 23:59:00 2020\n", "", "", "ann@example.org/7!Leap.eml"},
        {"a quoted display name that holds a comma and brackets",
         "From: \"Smith, <Ann>\" <ann@example.org>\nSubject: Quoted\n"
         "Date: Tue, 14 Dec 2021 10:00:00 EST\n\nbody\n",
         "From ann@example.org Tue Dec 14 10:00:00 2021\n", "", "",
         "'Smith,_(Ann)'_(ann@example.org)/7!Quoted.eml"},
        {"no address at all; a two-digit year",
         "From: Ann\nSubject: Nameless\nDate: Mon, 1 Jan 01 00:00:00 +0000\n\nbody\n",
         "From MAILER-DAEMON Mon Jan  1 00:00:00 2001\n", "", "", "Ann/7!Nameless.eml"},
        {"empty brackets are no address",
         "From: Mailer <>\nSubject: Bounce\nDate: 12 Oct 1999 08:30:15 -0700\n\nbody\n",
         "From MAILER-DAEMON Tue Oct 12 08:30:15 1999\n", "", "", "Mailer_()/7!Bounce.eml"},
        {"brackets in a comment do not count; a word with @ comes after brackets",
         "From: ann@home.example (Ann <at home>) <ann@work.example>\nSubject: Work\n"
         "Date: 12 Oct 1999 08:30:15 -0700\n\nbody\n",
         "From ann@work.example Tue Oct 12 08:30:15 1999\n", "", "",
         "ann@home.example_(Ann_(at_home))_(ann@work.example)/7!Work.eml"},
        {"the last From: line, folded",
         "From: first@example.org\nFrom: Ann Smith\n <ann@example.org>\nSubject: Folded\n"
         "Date: Sun, 31 Dec 2023 23:59:59 +0000\n\nbody\n",
         "From ann@example.org Sun Dec 31 23:59:59 2023\n", "", "", "Ann_Smith/7!Folded.eml"},
        {"the weekday as written",
         "From: ann@example.org\nSubject: Weekday\nDate: Wed, 5 Mar 2021 09:07:03 +0100\n\n",
         "From ann@example.org Wed Mar  5 09:07:03 2021\n", "", "",
         "ann@example.org/7!Weekday.eml"},
        {"a day that is not in its month: the time of adding",
         "From: ann@example.org\nSubject: April\nDate: Fri, 31 Apr 2021 10:00:00 +0000\n\n", "",
         "ann@example.org", "", "ann@example.org/7!April.eml"},
        {"no 29 February in 1900",
         "From: ann@example.org\nSubject: Century\nDate: 29 Feb 1900 10:00:00 +0000\n\n", "",
         "ann@example.org", "", "ann@example.org/7!Century.eml"},
        {"a Date: line that is no date", "From: ann@example.org\nSubject: Soon\nDate: soon\n\n", "",
         "ann@example.org", "", "ann@example.org/7!Soon.eml"},
        {"no Date: line", "From: <ann@example.org>\nSubject: Undated\n\nbody\n", "",
         "ann@example.org", "", "(ann@example.org)/7!Undated.eml"},
        {"body lines: only one that begins a text line with \"From \" is quoted",
         "From: ann@example.org\nSubject: Body\nDate: Thu, 1 Jul 2021 12:00:00 +0200\n\n"
         "From x\n>From x\n From x\nFrom\nFromage\n" +
             std::string(510, 'p') + "From piece\n" + std::string(700, 'q') + "\nFrom y\nFrom z",
         "From ann@example.org Thu Jul  1 12:00:00 2021\n", "",
         "From: ann@example.org\nSubject: Body\nDate: Thu, 1 Jul 2021 12:00:00 +0200\n\n"
         ">From x\n>From x\n From x\nFrom\nFromage\n" +
             std::string(510, 'p') + "From piece\n" + std::string(700, 'q') + "\n>From y\n>From z",
         "ann@example.org/7!Body.eml"},
        {"CR LF: the separator line ends as the file's first line does",
         "From: Ann <ann@example.org>\r\nSubject: CRLF\r\nDate: Thu, 1 Jul 2021 12:00:00 +0200\r\n"
         "\r\nFrom here\r\n>From there\r\n From space\r\n",
         "From ann@example.org Thu Jul  1 12:00:00 2021\r\n", "",
         "From: Ann <ann@example.org>\r\nSubject: CRLF\r\nDate: Thu, 1 Jul 2021 12:00:00 +0200\r\n"
         "\r\n>From here\r\n>From there\r\n From space\r\n",
         "Ann_(ann@example.org)/7!CRLF.eml"},
        {"a separator line inside a plain message is quoted too",
         "From: A\nSubject: S\nFrom x Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: T\n", "",
         "MAILER-DAEMON",
         "From: A\nSubject: S\n>From x Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: T\n",
         "B/7!S.eml"},
    };
    return cases;
}

class PlainMessage : public tool_test {};

// Each message goes in as one entry after its separator line, and comes
// back out exactly as it was stored.
TEST_F(PlainMessage, GoesInAsOneEntryAfterItsSeparatorLine) {
    for (const plain_case& c : plain_cases()) {
        SCOPED_TRACE(c.what);
        write("box", old_folder);
        write("msg.eml", c.file);
        // A clock may be read coarsely (time() is, Wine's may be), a tick
        // behind a precise one and so at a second boundary a second behind:
        // the date may be a second outside what the test saw.
        std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        run_result r = run({"a", "box", "msg.eml"});
        std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");

        std::string folder = read("box");
        // The old folder ends with a line of text: one line end after it.
        ASSERT_EQ(folder.substr(0, old_folder.size() + 1), old_folder + "\n");
        std::string added = folder.substr(old_folder.size() + 1);
        std::string separator = added.substr(0, added.find('\n') + 1);
        if (!c.separator.empty()) {
            EXPECT_EQ(separator, c.separator);
        } else {
            bool dated_when_added = false;
            for (std::time_t t = before - 1; t <= after + 1; ++t) {
                dated_when_added |= separator == "From " + c.address + " " + utc_date(t) + "\n";
            }
            EXPECT_TRUE(dated_when_added) << separator;
        }
        EXPECT_EQ(added.substr(separator.size()), c.stored.empty() ? c.file : c.stored);

        run_result listing = run({"l", "box"});
        std::vector<listed_entry> entries = parse_listing(listing.out);
        ASSERT_EQ(entries.size(), 2U) << listing.out;
        EXPECT_EQ(entries[1].name, c.entry);
        ASSERT_EQ(run({"e", "box", c.entry}).status, 0);
        // Extraction ends a last line that has no line end, as for any
        // message.
        EXPECT_EQ(read(entries[1].file_name),
                  added.ends_with("\n") ? added : added + added_line_end())
            << "extracted as stored";
        EXPECT_EQ(read("msg.eml"), c.file);
        fs::remove(path(entries[1].file_name));
    }
}

// A plain message whose header lacks a sender or a subject line is refused
// as any file that holds no message, with what it lacks.
TEST_F(PlainMessage, OneWithoutSenderOrSubjectIsRefused) {
    struct refused_case {
        const char* what;
        std::string file;
        std::string error;
    };
    const std::vector<refused_case> cases = {
        {"no Subject:", "From: a@b.example\n\nbody\n", "no Subject: line in its header"},
        {"a From: line in the body only", "Subject: s\n\nFrom: a@b.example\n",
         "no From: line in its header"},
        {"neither", "To: a@b.example\n\nFrom: x\nSubject: y\n",
         "no From: and no Subject: line in its header"},
        // A file whose lines end in CR alone is one line.
        {"lines that end in CR alone", "From: a@b.example\rSubject: s\r\rbody\r",
         "no Subject: line in its header"},
        {"a sender line alone", "From: x\n", "no Subject: line in its header"},
        {"a first line that is no header field", "Dear Ann,\nFrom: a@b\nSubject: s\n",
         "no message with a separator, a sender and a subject line"},
        {"a blank before the name", " From: a@b\nSubject: s\n",
         "no message with a separator, a sender and a subject line"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", old_folder);
        write("msg.eml", c.file);
        run_result r = run({"a", "box", "msg.eml"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Email in file not found");
        EXPECT_EQ(r.err, "quorlin: msg.eml: " + c.error + "\n");
        EXPECT_EQ(read("box"), old_folder);
    }
}

// Plain messages and messages in folder form in one call, each as it
// comes, into a folder that ends in CR LF.
TEST_F(PlainMessage, MixesWithMessagesInFolderForm) {
    const std::string plain =
        "From: Ann <ann@example.org>\nSubject: Plain\n"
        "Date: Fri, 5 Mar 2021 09:07:03 +0100\n\nFrom me\n";
    const std::string two = old_folder + "\n" + old_folder;
    write("plain.eml", plain);
    write("two.mbox", two);
    write("box", "From b Mon Mar 15 09:15:02 2004\r\nFrom: B\r\nSubject: T\r\n");
    run_result r = run({"a", "box", "two.mbox", "plain.eml", "two.mbox"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each ends with a line of text: one line end, as it ends, after each.
    EXPECT_EQ(read("box"), "From b Mon Mar 15 09:15:02 2004\r\nFrom: B\r\nSubject: T\r\n\r\n" +
                               two + "\nFrom ann@example.org Fri Mar  5 09:07:03 2021\n" +
                               "From: Ann <ann@example.org>\nSubject: Plain\n"
                               "Date: Fri, 5 Mar 2021 09:07:03 +0100\n\n>From me\n" +
                               "\n" + two);
    EXPECT_EQ(parse_listing(run({"l", "box"}).out).size(), 6U);
}

// An extracted plain message begins with its separator line: added back,
// it goes in exactly as it was extracted.
TEST_F(PlainMessage, ExtractedAndAddedBackIsTheSame) {
    const std::string plain =
        "From: Ann <ann@example.org>\r\nSubject: Back\r\n"
        "Date: 5 Mar 2021 09:07:03 +0100\r\n\r\nFrom me\r\n";
    write("box", old_folder);
    write("plain.eml", plain);
    ASSERT_EQ(run({"a", "box", "plain.eml"}).status, 0);
    ASSERT_EQ(run({"e", "box", "7!Back.eml"}).status, 0);
    std::string extracted = read("7!Back.eml");
    EXPECT_EQ(extracted,
              "From ann@example.org Fri Mar  5 09:07:03 2021\r\n"
              "From: Ann <ann@example.org>\r\nSubject: Back\r\n"
              "Date: 5 Mar 2021 09:07:03 +0100\r\n\r\n>From me\r\n");
    std::string once = read("box");
    ASSERT_EQ(run({"a", "box", "7!Back.eml"}).status, 0);
    // The folder ends as the plain message did, with a line in CR LF.
    EXPECT_EQ(read("box"), once + "\r\n" + extracted);
}

// Every message file of the shared corpus goes in as one entry: in folder
// form as it is; plain, after a separator line and with the lines that
// begin a text line with "From " quoted. The ones a mail folder cannot take
// as they are, and why, are listed.
TEST_F(PlainMessage, EveryCorpusMessageFileGoesInAsOneEntry) {
    std::filesystem::path dir = corpus_directory();
    if (dir.empty()) {
        GTEST_SKIP() << "no shared/corpus beside the project";
    }
    const std::map<std::string, std::string> refused = {
        // A bounce that names no sender at all.
        {"mimekit-delivery-status2.eml", "no From: line in its header"},
    };
    int added_count = 0;
    for (const auto& file : corpus_files()) {
        if (file.extension() != ".eml") {
            continue;
        }
        std::string name = file.filename().string();
        SCOPED_TRACE(name);
        std::string bytes = read_file(file);
        write("box", old_folder);
        write("msg.eml", bytes);
        run_result r = run({"a", "box", "msg.eml"});
        auto why = refused.find(name);
        if (why != refused.end()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "quorlin: msg.eml: " + why->second + "\n");
            EXPECT_EQ(read("box"), old_folder);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ++added_count;
        std::vector<listed_entry> entries = parse_listing(run({"l", "box"}).out);
        ASSERT_EQ(entries.size(), 2U);
        EXPECT_FALSE(entries[1].sender.empty());

        std::string added = read("box").substr(old_folder.size() + 1);
        if (bytes.starts_with("From ")) {
            EXPECT_EQ(added, bytes);
        } else {
            std::string quoted = with_separators_quoted(bytes);
            std::size_t first_end = bytes.find('\n');
            std::string line_end = first_end > 0 && bytes[first_end - 1] == '\r' ? "\r\n" : "\n";
            std::string separator = added.substr(0, added.find('\n') + 1);
            EXPECT_TRUE(separator.starts_with("From ") && separator.ends_with(line_end))
                << separator;
            EXPECT_EQ(added.substr(separator.size()), quoted);
        }
        ASSERT_EQ(run({"e", "box", entries[1].name}).status, 0);
        EXPECT_EQ(read(entries[1].file_name), added);
        fs::remove(path(entries[1].file_name));
    }
    EXPECT_GT(added_count, 0);
}

}  // namespace
}  // namespace quorlin_test
