// Extraction and deletion: which lines a name selects, byte-exact copies,
// and a folder that is never left half-written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "fault_library.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// Lines of a small folder; line i of the folder is lines[i - 1].
const std::vector<std::string> folder_lines = {
    "From a Mon Mar 15 09:15:02 2004\n",  // 1
    "From: A\n",                          // 2
    "Subject: S1\n",                      // 3
    "\n",                                 // 4
    "body one\n",                         // 5
    "From b Tue Mar 16 09:15:02 2004\n",  // 6
    "From: B\n",                          // 7
    "Subject: S2\n",                      // 8
    "\n",                                 // 9
    "body two\n",                         // 10
    "From c Wed Mar 17 09:15:02 2004\n",  // 11
    "From: C\n",                          // 12
    "Subject: S3\n",                      // 13
    "body three\n",                       // 14
};

std::string lines(std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i <= last && i <= folder_lines.size(); ++i) {
        text += folder_lines[i - 1];
    }
    return text;
}

const std::string folder = lines(1, 14);

struct selection_case {
    std::string name;
    std::size_t first, last;  // the selected lines
};

struct refusal_case {
    std::string name;
    std::string error;  // standard error's one line
};

class ExtractDelete : public tool_test {
  protected:
    // e and d both fail with exactly that line, print nothing else, and
    // leave the folder and the test folder as they were.
    void expect_refused(const refusal_case& c, const std::string& folder_now) {
        for (const char* command : {"e", "d"}) {
            SCOPED_TRACE(command);
            run_result r = run({command, "box", c.name});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.error);
            EXPECT_EQ(read("box"), folder_now);
            EXPECT_EQ(entries(), std::vector<std::string>{"box"});
        }
    }
};

// The message at the number the name carries; how every form of name is
// read is ParseMessageNumber's table, in the unit tests.
TEST_F(ExtractDelete, SelectionByNumber) {
    const std::vector<selection_case> cases = {
        {"1!S1.eml", 1, 5},      // the first message
        {"6!S2.eml", 6, 10},     // one in the middle
        {"11!S3.eml", 11, 14},   // the last message runs to the end
        {"0006!S2.eml", 6, 10},  // leading zeros
        {" +6!x", 6, 10},        // white space and a sign
        {"6!notes.txt", 6, 10},  // not a listed name: the number alone
        {"6!S1.EML", 6, 10},     // the same
        {"4294967297!x", 1, 5},  // wraps modulo 2^32
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.name);
        write("box", folder);
        run_result r = run({"e", "box", c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read(c.name), lines(c.first, c.last));
        EXPECT_EQ(read("box"), folder);

        r = run({"d", "box", c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read("box"), lines(1, c.first - 1) + lines(c.last + 1, 14));
        std::filesystem::remove(path(c.name));
        EXPECT_EQ(entries(), std::vector<std::string>{"box"});
    }
}

TEST_F(ExtractDelete, ANumberThatStartsNoMessageOrAnotherOneChangesNothing) {
    const std::vector<refusal_case> cases = {
        {"0!nothing", "quorlin: box: no message starts at line 0\n"},
        {"2!mid-message", "quorlin: box: no message starts at line 2\n"},
        {"3!S1.eml", "quorlin: box: no message starts at line 3\n"},
        {"5!body", "quorlin: box: no message starts at line 5\n"},
        {"15!past-the-end", "quorlin: box: no message starts at line 15\n"},
        {"4294967295!x", "quorlin: box: no message starts at line 4294967295\n"},
        {"-1!x", "quorlin: box: no message starts at line 4294967295\n"},
        // A listed name must still name its message.
        {"6!S1.eml", "quorlin: 6!S1.eml: line 6 now starts B/6!S2.eml; list the folder again\n"},
        {"6!s2.eml", "quorlin: 6!s2.eml: line 6 now starts B/6!S2.eml; list the folder again\n"},
        {"6!S2!.eml", "quorlin: 6!S2!.eml: line 6 now starts B/6!S2.eml; list the folder again\n"},
        {"6!.eml", "quorlin: 6!.eml: line 6 now starts B/6!S2.eml; list the folder again\n"},
        {"6!B/6!S2.eml",
         "quorlin: 6!B/6!S2.eml: line 6 now starts B/6!S2.eml; list the folder again\n"},
    };
    const std::string existing = "an older file of that name\n";
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        write("box", folder);
        expect_refused(c, folder);
        // An existing file of the name is not touched either.
        if (c.name.find('/') == std::string::npos) {
            write(c.name, existing);
            EXPECT_EQ(run({"e", "box", c.name}).status, 1);
            EXPECT_EQ(read(c.name), existing);
            std::filesystem::remove(path(c.name));
        }
    }
}

TEST_F(ExtractDelete, StaleNumbersFromAnOldListingAreRefused) {
    const std::string d_message = "From d Thu Mar 18 09:15:02 2004\nFrom: D\nSubject: S4\n\nfour\n";
    const std::string four = folder + d_message;
    write("box", four);
    run_result before = run({"l", "box"});
    ASSERT_EQ(before.out, console_text("A/1!S1.eml\n<Mar><15><2004><09:15:02> 2\n"
                                       "B/6!S2.eml\n<Mar><16><2004><09:15:02> 2\n"
                                       "C/11!S3.eml\n<Mar><17><2004><09:15:02> 2\n"
                                       "D/15!S4.eml\n<Mar><18><2004><09:15:02> 2\n"));
    ASSERT_EQ(run({"d", "box", "1!S1.eml"}).status, 0);
    const std::string after = lines(6, 14) + d_message;
    ASSERT_EQ(read("box"), after);

    // B, C and D moved up by five lines; their old numbers now name C, a
    // line inside D, and nothing.
    const std::vector<refusal_case> stale = {
        {"6!S2.eml", "quorlin: 6!S2.eml: line 6 now starts C/6!S3.eml; list the folder again\n"},
        {"11!S3.eml", "quorlin: box: no message starts at line 11\n"},
        {"15!S4.eml", "quorlin: box: no message starts at line 15\n"},
    };
    for (const refusal_case& c : stale) {
        SCOPED_TRACE(c.name);
        expect_refused(c, after);
    }
    // Listed again, the new names work.
    EXPECT_EQ(run({"l", "box"}).out, console_text("B/1!S2.eml\n<Mar><16><2004><09:15:02> 2\n"
                                                  "C/6!S3.eml\n<Mar><17><2004><09:15:02> 2\n"
                                                  "D/10!S4.eml\n<Mar><18><2004><09:15:02> 2\n"));
    EXPECT_EQ(run({"d", "box", "6!S3.eml"}).status, 0);
    EXPECT_EQ(read("box"), lines(6, 10) + d_message);
}

TEST_F(ExtractDelete, NamesWithoutANumberFailWithUsage) {
    // (Names with a sender part are listed names: see the selection tests.)
    const std::vector<std::string> names = {"Hello.eml", "!6.eml", "", "+!x", "Ann_Lee/x.eml"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write("box", folder);
        for (const char* command : {"e", "d"}) {
            run_result r = run({command, "box", name});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, console_text(usage_text));
            EXPECT_EQ(r.err, "quorlin: " + name + ": name does not begin with a message number\n");
        }
        EXPECT_EQ(read("box"), folder);
        EXPECT_EQ(entries(), std::vector<std::string>{"box"});
    }
}

TEST_F(ExtractDelete, AMessageEndsAtTheNextSeparatorWhateverItHolds) {
    // No subject line, a body line starting with "from", an indented
    // "From", and a "From " that is only a piece of a long line: none of
    // them moves where a message ends.
    const std::string no_subject = "From a Mon Mar 15 09:15:02 2004\nFrom: A\n\nfrom here\n";
    const std::string odd_body = "From b Tue Mar 16 09:15:02 2004\nSubject: T\n\n From x\n" +
                                 std::string(510, 'x') + "From y\n>From z\n";
    const std::string last = "From c Wed Mar 17 09:15:02 2004\nFrom: C\nSubject: U\n";
    write("box", no_subject + odd_body + last);
    EXPECT_EQ(run({"e", "box", "1!x"}).status, 0);
    EXPECT_EQ(read("1!x"), no_subject);
    EXPECT_EQ(run({"e", "box", "5!T.eml"}).status, 0);
    EXPECT_EQ(read("5!T.eml"), odd_body);
    EXPECT_EQ(run({"d", "box", "5!T.eml"}).status, 0);
    EXPECT_EQ(read("box"), no_subject + last);
    EXPECT_EQ(run({"d", "box", "1!.eml"}).status, 0);
    EXPECT_EQ(read("box"), last);
}

TEST_F(ExtractDelete, CopiesAreByteExact) {
    const std::string long_line = std::string(1200, 'L') + "\r\n";
    const std::string first = "From a Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: S\r\n\r\n" +
                              long_line + std::string("nul\0byte\r\nlone\rcr\x1a\r\n", 20);
    const std::string second =
        "From b Tue Mar 16 09:15:02 2004\r\nFrom: B\r\nSubject: T\r\n\r\n" + long_line;
    write("box", first + second);
    EXPECT_EQ(run({"e", "box", "1!x"}).status, 0);
    EXPECT_EQ(read("1!x"), first);
    // The long line counts as three lines; the second message starts at line 10.
    EXPECT_EQ(run({"e", "box", "10!y"}).status, 0);
    EXPECT_EQ(read("10!y"), second);
    EXPECT_EQ(run({"d", "box", "1!x"}).status, 0);
    EXPECT_EQ(read("box"), second);
}

TEST_F(ExtractDelete, LineEndAddedOnlyWhereTheFolderHadNone) {
    write("box", "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\nlast");
    EXPECT_EQ(run({"e", "box", "1!x"}).status, 0);
    EXPECT_EQ(read("1!x"),
              "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\nlast" + added_line_end());
    // Deletion never adds one: the rest of the folder stays as it was.
    write("box",
          "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n"
          "From b Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: T\nlast");
    EXPECT_EQ(run({"d", "box", "1!x"}).status, 0);
    EXPECT_EQ(read("box"), "From b Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: T\nlast");
}

TEST_F(ExtractDelete, ExtractOverwritesAnExistingFile) {
    write("box", folder);
    write("6!S2.eml", std::string(5000, 'o'));
    EXPECT_EQ(run({"e", "box", "6!S2.eml"}).status, 0);
    EXPECT_EQ(read("6!S2.eml"), lines(6, 10));
}

TEST_F(ExtractDelete, ALongNamePrefixIsReadFromItsStart) {
    // 250 zeros and 6: longer than any fixed number field; cut to 255 in all
    // (where the name must not end in a dot, which Windows would drop).
    std::string name = std::string(250, '0') + "6!S2_eml";
    write("box", folder);
    EXPECT_EQ(run({"e", "box", name}).status, 0);
    EXPECT_EQ(read(name.substr(0, 255)), lines(6, 10));
    EXPECT_EQ(run({"d", "box", name}).status, 0);
    EXPECT_EQ(read("box"), lines(1, 5) + lines(11, 14));
}

TEST_F(ExtractDelete, OutputThatIsTheFolderItselfIsRefused) {
    write("6!box", folder);
    std::filesystem::create_directory(path("6!dir"));
    struct refusal_case {
        const char* what;
        std::string folder;
        std::string output;
    };
    std::vector<refusal_case> cases = {
        {"same name", "6!box", "6!box"},
        {"another spelling of the folder", "./6!box", "6!box"},
        {"another spelling of the output", "6!box", "6!dir/../6!box"}};
    if (native_tool()) {
        ASSERT_EQ(::symlink("6!box", path("6!link").c_str()), 0);
        ASSERT_EQ(::link(path("6!box").c_str(), path("6!hard").c_str()), 0);
        cases.push_back({"symbolic link", "6!box", "6!link"});
        cases.push_back({"hard link", "6!box", "6!hard"});
    }
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = run({"e", c.folder, c.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: " + c.output + ": is the folder itself\n");
        EXPECT_EQ(read("6!box"), folder);
    }
    // The folder's own failures come first.
    run_result r = run({"e", "missing", "6!box"});
    EXPECT_EQ(r.out, console_text(usage_text));
    r = run({"e", "6!box", "6"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("6"), lines(6, 10));
    EXPECT_EQ(read("6!box"), folder);
}

TEST_F(ExtractDelete, OutputThatCannotBeCreatedGivesUsage) {
    write("box", folder);
    std::filesystem::create_directory(path("6!dir"));
    run_result r = run({"e", "box", "6!dir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(r.err.rfind("quorlin: 6!dir: ", 0), 0U) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(path("6!dir")));
}

TEST_F(ExtractDelete, NewFilesAreOwnerOnlyAndTheFolderKeepsItsMode) {
    if (!native_tool()) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    write("box", folder);
    ASSERT_EQ(::chmod(path("box").c_str(), 0644), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path("box").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(run({"e", "box", "6!x"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path("6!x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);

    EXPECT_EQ(run({"d", "box", "6!x"}).status, 0);
    ASSERT_EQ(::stat(path("box").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644U);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534U);
        EXPECT_EQ(st.st_gid, 65534U);
    }
    EXPECT_EQ(read("box"), lines(1, 5) + lines(11, 14));
}

TEST_F(ExtractDelete, AFolderReachedThroughALinkStaysALink) {
    if (!native_tool()) {
        GTEST_SKIP() << "symbolic links";
    }
    std::filesystem::create_directory(path("real"));
    write_file(path("real") / "box", folder);
    ASSERT_EQ(::symlink("real/box", path("link").c_str()), 0);
    run_result r = run({"d", "link", "6!x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_EQ(read_file(path("real") / "box"), lines(1, 5) + lines(11, 14));
    EXPECT_EQ(entries(), (std::vector<std::string>{"link", "real"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("real")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ExtractDelete, AFolderThatCannotBeReadLeavesTheOutputAlone) {
    if (!native_tool()) {
        GTEST_SKIP() << "a directory that opens but cannot be read";
    }
    std::filesystem::create_directory(path("dir"));
    write("6!old", "previous content\n");
    run_result r = run({"e", "dir", "6!old"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorlin: dir: Is a directory\n");
    EXPECT_EQ(read("6!old"), "previous content\n");
}

// e writes each message into a new file and only then gives it its name:
// a failed copy leaves what stood at the name as it was, and nothing else.
TEST_F(ExtractDelete, AFailedCopyLeavesTheOutputNameAsItWas) {
    if (!native_tool()) {
        GTEST_SKIP() << "preloaded fault library";
    }
    write("box", folder);
    write("6!old", "previous content\n");
    run_result r = run({"e", "box", "6!old"}, fault_options("copy", 1, 5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorlin: 6!old: Input/output error\n");
    EXPECT_EQ(read("6!old"), "previous content\n");
    r = run({"e", "box", "6!new"}, fault_options("copy", 1, 5));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"6!old", "box"}));
}

// What stands at the output name is replaced, never written through: a
// symbolic link stays pointing at a file that keeps its bytes, and a hard
// link's other name keeps the old bytes. The file is dated by the message.
TEST_F(ExtractDelete, TheOutputIsANewFileDatedByTheMessage) {
    if (!native_tool()) {
        GTEST_SKIP() << "symbolic links and file times";
    }
    const std::string dated =
        "From a Mon Sep 17 00:00:00 2001\nFrom: A\nSubject: S1\nDate: Fri, 9 Jun 2006 00:44:16 "
        "-0700\n\n"
        "one\n"
        "From b Tue Mar 16 10:00:00 2004\nFrom: B\nSubject: S2\n\ntwo\n"
        "From c\nFrom: C\nSubject: S3\nDate: Sat, 1 Jan 1850 12:00:00\n\nthree\n"
        "From d\nFrom: D\nSubject: S4\n\nfour\n";
    write("box", dated);
    write("target", "someone's file\n");
    ASSERT_EQ(::symlink("target", path("1!S1.eml").c_str()), 0);
    ASSERT_EQ(::link(path("target").c_str(), path("7!S2.eml").c_str()), 0);
    run_result r = run({"e", "box", "1!S1.eml", "7!S2.eml", "12!S3.eml", "18!S4.eml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("target"), "someone's file\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path("1!S1.eml")));
    EXPECT_EQ(read("1!S1.eml").substr(0, 31), "From a Mon Sep 17 00:00:00 2001");
    EXPECT_EQ(read("7!S2.eml"), "From b Tue Mar 16 10:00:00 2004\nFrom: B\nSubject: S2\n\ntwo\n");
    struct dated_case {
        const char* name;
        std::int64_t seconds;  // date -u -d '... UTC' +%s
    };
    const std::vector<dated_case> cases = {
        {"1!S1.eml", 1149839056},    // the Date: field, 07:44:16 UTC
        {"7!S2.eml", 1079431200},    // no Date: field: the separator's, as UTC
        {"12!S3.eml", -3786782400},  // 1850-01-01 12:00:00, no zone: UTC
        {"18!S4.eml", 0},            // no date at all
    };
    for (const dated_case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st {};
        ASSERT_EQ(::lstat(path(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        EXPECT_EQ(st.st_nlink, 1U);
        // A file system that cannot hold 1850 holds its earliest time.
        if (c.seconds >= INT32_MIN || st.st_mtime != INT32_MIN) {
            EXPECT_EQ(st.st_mtime, c.seconds);
        }
    }
    // Nothing else was made.
    EXPECT_EQ(entries(), (std::vector<std::string>{"1!S1.eml", "12!S3.eml", "18!S4.eml", "7!S2.eml",
                                                   "box", "target"}));
}

}  // namespace
}  // namespace quorlin_test

namespace quorlin_test {
namespace {

TEST_F(ExtractDelete, TemporaryFilesOfKilledRunsAreCleanedUp) {
    write("box", folder);
    const std::vector<std::string> stale = {"box.quorlin-abcdefgh", "box.quorlin-0z9y8x7w"};
    const std::vector<std::string> kept = {"box.quorlin-short", "box.quorlin-ABCDEFGH",
                                           "other.quorlin-abcdefgh", "box.quorlin-abcdefghi"};
    for (const std::string& name : stale) {
        write(name, "left by a killed run");
    }
    for (const std::string& name : kept) {
        write(name, "someone else's");
    }
    ASSERT_EQ(run({"d", "box", "6!x"}).status, 0);
    std::vector<std::string> expected = kept;
    expected.push_back("box");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(read("box"), lines(1, 5) + lines(11, 14));
}

// Under Wine, SIGINT reaches the Windows program as Ctrl-C, through its
// console control handler.
TEST_F(ExtractDelete, InterruptedDeletionLeavesNoTemporaryFile) {
    if (!native_tool() && !under_wine()) {
        GTEST_SKIP() << "POSIX signals";
    }
    std::string big;
    while (big.size() < 60'000'000) {
        big += folder;
    }
    write("box", big);
    const std::string without_first = big.substr(lines(1, 5).size());
    std::vector<double> delays_ms = {1, 5, 20, 60};
    if (under_wine()) {
        // Wine takes longer to start the program than these: the interrupts
        // come at points spread over a whole run instead.
        auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(run({"d", "box", "1!x"}).status, 0);
        double whole_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        write("box", big);
        delays_ms = {whole_ms * 0.4, whole_ms * 0.6, whole_ms * 0.75, whole_ms * 0.9};
    }
    for (double delay_ms : delays_ms) {
        SCOPED_TRACE(delay_ms);
        started_tool started = start_tool({"d", "box", "1!x"}, dir_);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay_ms));
        ::kill(started.pid, SIGINT);
        finish_tool(started);
        std::string now = read("box");
        EXPECT_TRUE(now == big || now == without_first);
        EXPECT_EQ(entries(), std::vector<std::string>{"box"});
        write("box", big);
    }
}

// The moment between creating the journal and noting it for removal, hit
// every time: the journal goes, and the dot-lock with it.
TEST_F(ExtractDelete, AnInterruptAsTheJournalIsCreatedLeavesNothing) {
    if (!native_tool()) {
        GTEST_SKIP() << "POSIX signals and the fault library";
    }
    write("box", folder);
    run_result r = run({"d", "box", "1!x"}, fault_options("interrupt", 1, 0));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read("box"), folder);
    EXPECT_EQ(entries(), std::vector<std::string>{"box"});
}

}  // namespace
}  // namespace quorlin_test
