// The listing, byte for byte: entry names, date lines and the header state.
#include "generated_folder.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// A separator line whose date is given in the order month, day, time, year; the cases below read
// each message's number from the line it stands on, counting this line as the message's first.
const std::string sep = "From a Mon Mar 15 09:15:02 2004\n";
// How sep's date shows in the listing: month, day, year and time, each in angle brackets.
const std::string date = "<Mar><15><2004><09:15:02>";

struct listing_case {
    // Label that SCOPED_TRACE attaches to any failure in the case.
    const char* what;
    std::string folder;
    std::string listing;  // before the console convention
};

class Listing : public tool_test {
  protected:
    // Every case rewrites the same file "box" and lists it with "l", so a case sees only its own
    // folder; output must match exactly, with status 0 and an empty standard error.
    void check(const std::vector<listing_case>& cases) {
        for (const listing_case& c : cases) {
            SCOPED_TRACE(c.what);
            write("box", c.folder);
            run_result r = run({"l", "box"});
            EXPECT_EQ(r.out, console_text(c.listing));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
    }
};

TEST_F(Listing, WorkedExample) {
    std::string folder;
    for (int i = 1; i <= 11; ++i) {
        folder += "filler line\n";
    }
    folder +=
        "From ann Mon Mar 15 09:15:02 2004\n"
        "Received: (details)\n"
        "From: Ann Lee (Sales)\n"
        "To: Ben\n"
        "Subject: Hello there\n"
        "\n"
        "Body.\n";
    // The count 4 runs from the line after the separator to the subject line: Received, From, To,
    // Subject. The spaces in sender and subject become underscores.
    check({{"message at line 12", folder,
            "Ann_Lee_(Sales)/12!Hello_there.eml\n<Mar><15><2004><09:15:02> 4\n"}});
}

TEST_F(Listing, OneEntryPerMessage) {
    // Two spaces before a one-digit day; the listing shows that day as "06".
    const std::string sep2 = "From b Tue Apr  6 10:00:00 2005\n";
    const std::string date2 = "<Apr><06><2005><10:00:00>";
    // The cases that use x510 show a line longer than 510 characters read in pieces. A later piece
    // is no separator and no empty line. Its line end is counted as one more line.
    const std::string x510(510, 'x');
    check({
        {"empty folder", "", ""},
        {"headers before any separator are ignored", "From: A\nSubject: S\n", ""},
        {"sender and subject right after the separator", sep + "From: A\nSubject: S\n",
         "A/1!S.eml\n" + date + " 2\n"},
        {"the later of two sender lines wins", sep + "From: First\nFrom: Second\nSubject: S\n",
         "Second/1!S.eml\n" + date + " 3\n"},
        {"the first of two subject lines wins", sep + "Subject: S\nFrom: A\nSubject: T\n",
         "A/1!S.eml\n" + date + " 1\n"},
        {"a sender after the subject still counts", sep + "Subject: S\nTo: x\nFrom: A\n\n",
         "A/1!S.eml\n" + date + " 1\n"},
        {"a message without a subject is an entry of its own",
         sep + "From: A\nTo: x\n\n" + sep2 + "From: B\nSubject: S\n",
         "A/1!.eml\n" + date + " 2\nB/5!S.eml\n" + date2 + " 2\n"},
        {"without a subject the count runs to the header's last line, before the next separator",
         sep + "From: A\n" + sep2 + "Subject: S\n",
         "A/1!.eml\n" + date + " 1\n3!S.eml\n" + date2 + " 1\n"},
        {"without a subject the count runs to the folder's last line", sep + "From: A\nTo: x",
         "A/1!.eml\n" + date + " 2\n"},
        {"a separator alone", sep, "1!.eml\n" + date + " 0\n"},
        {"header lines after the empty line do not count",
         sep + "From: A\n\nFrom: B\nSubject: body\n", "A/1!.eml\n" + date + " 1\n"},
        {"a CR LF empty line ends the header too", sep + "From: A\r\n\r\nSubject: body\r\n",
         "A/1!.eml\n" + date + " 1\n"},
        {"a line of blanks does not end the header", sep + "From: A\n \t\nSubject: S\n",
         "A/1!S.eml\n" + date + " 3\n"},
        {"body lines beginning with from never start a message",
         sep +
             "From: A\nSubject: S\n\nfrom the body\nFROM x\n From x\n>From x\nFrom\tx\n"
             "Fromage\n" +
             sep2 + "From: B\nSubject: T\n",
         "A/1!S.eml\n" + date + " 2\nB/11!T.eml\n" + date2 + " 2\n"},
        {"an indented separator is no separator",
         "  \tFrom a Mon Mar 15 09:15:02 2004\nFrom: A\n"
         "Subject: S\n",
         ""},
        {"a piece of a long line is no separator",
         sep + "From: A\nSubject: S\n\n" + x510 + sep2 + "From: B\nSubject: T\n",
         "A/1!S.eml\n" + date + " 2\n"},
        {"the LF after 510 characters is no empty line",
         sep + "From: A\n" + x510 + "\nSubject: S\n", "A/1!S.eml\n" + date + " 4\n"},
        {"header names need white space after the colon",
         sep + "From:B\nSubject:T\nFrom: A\nSubject: S\n", "A/1!S.eml\n" + date + " 4\n"},
        {"two messages", sep + "From: A\nSubject: S\n\nbody\n" + sep + "From: B\nSubject: T\n",
         "A/1!S.eml\n" + date + " 2\nB/6!T.eml\n" + date + " 2\n"},
    });
}

TEST_F(Listing, EntryNames) {
    // 255 bytes of sender come out as 252 in the name, and the subject is dropped, as the last
    // case expects.
    const std::string long_sender(255, 'x');
    check({
        {"subject of only the header name", sep + "From: A\nSubject:\n",
         "A/1!Subject!.eml\n" + date + " 2\n"},
        {"subject of the header name and a space", sep + "From: A\nSubject: \n",
         "A/1!.eml\n" + date + " 2\n"},
        {"sender with leading white space", sep + "  From: Ann\nSubject: S\n",
         "!_Ann/1!S.eml\n" + date + " 2\n"},
        {"spaces, tabs and 8-bit bytes", sep + "From: A\tB C\x80\xFF@x.org, (E)\nSubject: S\n",
         "A_B_C__@x.org,_(E)/1!S.eml\n" + date + " 2\n"},
        {"path characters", sep + "From: \"A\" <a@b>\nSubject: a/b\\c:d*e?f|g\n",
         "'A'_(a@b)/1!a!b!c!d!e!f!g.eml\n" + date + " 2\n"},
        {"no sender line: no sender folder", sep + "Subject: S\n", "1!S.eml\n" + date + " 1\n"},
        {"neither sender nor subject", sep + "\nbody\n", "1!.eml\n" + date + " 0\n"},
        {"empty sender: no sender folder", sep + "From: \nSubject: S\n",
         "1!S.eml\n" + date + " 2\n"},
        {"subject before sender", sep + "Subject: S\nFrom: A\n", "A/1!S.eml\n" + date + " 1\n"},
        {"a sender does not carry into the next entry",
         sep + "From: A\nSubject: S\n" + sep + "Subject: T\n",
         "A/1!S.eml\n" + date + " 2\n4!T.eml\n" + date + " 1\n"},
        {"dot senders", sep + "From: .\nSubject: S\n" + sep + "From: ..\nSubject: T\n",
         "_/1!S.eml\n" + date + " 2\n__/4!T.eml\n" + date + " 2\n"},
        {"long sender leaves room for the number", sep + "From: " + long_sender + "\nSubject: S\n",
         std::string(252, 'x') + "/1!.eml\n" + date + " 2\n"},
        {"a NUL byte ends the name", sep + std::string("From: A\0B\nSubject: S\0T\n", 22),
         "A/1!S.eml\n" + date + " 2\n"},
    });
}

TEST_F(Listing, DateLines) {
    // In the last case, four w40 words push the date past its limit. The expected line is "<", 31
    // w, "><0", then 28 w: 1 + 31 + 3 + 28 = 63 characters, with no closing brackets.
    const std::string w40(40, 'w');
    // A day that is not two characters long gets a leading "0" (3 to 03, 123 to 0123, empty to 0);
    // "07" stays as it is.
    check({
        {"one-character day", "From a Mon Mar 3 09:15:02 2004\nFrom: A\nSubject: S\n",
         "A/1!S.eml\n<Mar><03><2004><09:15:02> 2\n"},
        {"three-character day", "From a Mon Mar 123 09:15:02 2004\nFrom: A\nSubject: S\n",
         "A/1!S.eml\n<Mar><0123><2004><09:15:02> 2\n"},
        {"two-character day", "From a Mon Mar 07 09:15:02 2004\nFrom: A\nSubject: S\n",
         "A/1!S.eml\n<Mar><07><2004><09:15:02> 2\n"},
        {"40-character address", "From " + w40 + " Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n",
         "A/1!S.eml\n" + date + " 2\n"},
        {"missing words stay empty, nothing carries over",
         sep + "From: A\nSubject: S\nFrom -\nFrom: B\nSubject: T\n",
         "A/1!S.eml\n" + date + " 2\nB/4!T.eml\n<><0><><> 2\n"},
        {"a time zone in the sixth word", "From a Wed Feb  9 22:02 MET 2000\nSubject: S\n",
         "1!S.eml\n<Feb><09><2000><22:02> 1\n"},
        {"in the order of a Date: header", "From a Wed, 9 Feb 2000 22:02:00 +0100\nSubject: S\n",
         "1!S.eml\n<Feb><09><2000><22:02:00> 1\n"},
        {"commas after day and year", "From a Wed Feb 9, 2000, 22:02\r\nSubject: S\r\n",
         "1!S.eml\n<Feb><09><2000><22:02> 1\n"},
        {"no year anywhere: by position", "From a Wed Feb  9 22:02 MET\nSubject: S\n",
         "1!S.eml\n<Feb><09><MET><22:02> 1\n"},
        {"date cut to 63 characters",
         "From a b " + w40 + " " + w40 + " " + w40 + " " + w40 + "\nFrom: A\nSubject: S\n",
         "A/1!S.eml\n<" + std::string(31, 'w') + "><0" + std::string(28, 'w') + " 2\n"},
    });
}

TEST_F(Listing, LineEndsAndOddBytes) {
    // In "a keyword at the start of a continuation counts", the piece after the 510 x's begins
    // "From: Z" and counts as the sender line. The count is 4: From: A, the x piece, From: Z,
    // Subject.
    const std::string x510(510, 'x');
    // "509 characters and CR LF are one line" gives 3 (From, y line, Subject). With 510 characters
    // the CR LF becomes a line of its own, which gives 4.
    check({
        {"CR LF stripped whole", "From a Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: S\r\n",
         "A/1!S.eml\n" + date + " 2\n"},
        {"lone CR is a byte of the name", sep + "From: A\rB\nSubject: S\r\n",
         "A_B/1!S.eml\n" + date + " 2\n"},
        {"Ctrl-Z loses nothing after it",
         sep + "From: A\x1a\nSubject: S\n\x1a\n" + sep + "From: B\nSubject: T\n",
         "A_/1!S.eml\n" + date + " 2\nB/5!T.eml\n" + date + " 2\n"},
        {"a keyword at the start of a continuation counts",
         sep + "From: A\n" + x510 + "From: Z\nSubject: S\n", "Z/1!S.eml\n" + date + " 4\n"},
        {"509 characters and CR LF are one line",
         sep + "From: A\n" + std::string(509, 'y') + "\r\nSubject: S\n",
         "A/1!S.eml\n" + date + " 3\n"},
        {"510 characters and CR LF are two lines", sep + "From: A\n" + x510 + "\r\nSubject: S\n",
         "A/1!S.eml\n" + date + " 4\n"},
        {"no final line end", sep + "From: A\nSubject: S", "A/1!S.eml\n" + date + " 2\n"},
    });
}

TEST_F(Listing, CrLfFolderListsLikeItsLfTwin) {
    std::string lf = "preamble\n" + sep + "From: Ann <a@b>\nSubject: One\n\nbody\n\n" + sep +
                     "From: Ben\nTo: x\nSubject: Two\n\n" + std::string(700, 'z') + "\n";
    std::string crlf;
    // A CR goes before every LF, so the CR LF twin differs from lf only in its line ends.
    for (char c : lf) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    write("lf", lf);
    write("crlf", crlf);
    run_result a = run({"l", "lf"});
    run_result b = run({"l", "crlf"});
    EXPECT_EQ(a.out,
              console_text("Ann_(a@b)/2!One.eml\n" + date + " 2\nBen/8!Two.eml\n" + date + " 3\n"));
    // The CR LF folder must list byte for byte like its LF twin; line numbers and counts must not
    // shift.
    EXPECT_EQ(a.out, b.out);
}

TEST_F(Listing, LargeFolderListsEveryMessage) {
    // Many read blocks, CR LF messages and over-long lines: every message is
    // listed once, in order, under its own number.
    generated_folder folder = generate_folder(3 * 1024 * 1024, 11);
    write("big", folder.bytes);
    run_result r = run({"l", "big"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<listed_entry> listed = parse_listing(r.out);
    // One listed entry per generated message, none lost or doubled across read blocks.
    ASSERT_EQ(listed.size(), folder.count());
    for (std::size_t k = 0; k < listed.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(listed[k].last_component, folder.entry_file_name(k));
    }
}

TEST_F(Listing, ReadErrorIsAFailureNotTheEnd) {
    // A directory stands in for a folder file: opening the name may succeed, but reading it must
    // still count as a failure.
    std::filesystem::create_directory(path("folder-dir"));
    run_result r = run({"l", "folder-dir"});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 is a prefix test. The message after the name varies by platform, so
    // only the prefix is checked here.
    EXPECT_EQ(r.err.rfind("quorlin: folder-dir: ", 0), 0U) << r.err;
    // Exactly one line of standard error, whatever the platform's error text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    if (native_tool()) {
        // The directory opens but cannot be read: nothing may pass for a listing.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: folder-dir: Is a directory\n");
    }
}

}  // namespace
}  // namespace quorlin_test
