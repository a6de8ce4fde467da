// Addition: the check of the message file, and an append that is all or
// nothing.
#include <sys/stat.h>

#include "fault_library.h"
#include "folder_model.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string message = "From a Mon Mar 15 09:15:02 2004\nFrom: Ann\nSubject: Hello\n\nBody\n";
const std::string not_found = "Email in file not found";

class Add : public tool_test {
  protected:
    std::string two_line_ends() const { return added_line_end() + added_line_end(); }
};

struct check_case {
    const char* what;
    std::string file;
    bool passes;
};

TEST_F(Add, CheckOfTheMessageFile) {
    const std::string sep = "From x Mon Mar 15 09:15:02 2004\n";
    const std::vector<check_case> cases = {
        // A file that begins with header fields is a plain message, with a
        // test of its own; these begin otherwise.
        {"empty file", "", false},
        {"no separator line", "Dear Ann,\nFrom: A\nSubject: S\n\nbody\n", false},
        {"headers before the separator do not count", "\nFrom: A\nSubject: S\n" + sep, false},
        {"headers before and after the separator",
         "\nFrom: A\nSubject: S\n" + sep + "From: B\nSubject: T\n", true},
        {"subject before sender", sep + "Subject: S\nFrom: A\n", true},
        {"no subject", sep + "From: A\n\nbody\n", false},
        {"no sender", sep + "Subject: S\n\nbody\n", false},
        {"header names without a space", sep + "From:A\nSubject:S\n", false},
        {"a separator after a counted header changes nothing",
         sep + "From: A\n" + sep + "Subject: S\n", true},
        {"several messages", message + message + message, true},
        {"header names in any case", "From x\nfrom: a\nSUBJECT: s\n", true},
        {"text before the separator is kept", "preamble\n\n" + message, true},
        {"a separator needs From and a space", "from x\nFrom: A\nSubject: S\n", false},
        {"an indented separator is none", " From x\nFrom: A\nSubject: S\n", false},
        {"a quoted separator is none", ">From x\nFrom: A\nSubject: S\n", false},
        {"nor a piece of a long line", std::string(510, 'p') + "From x\nFrom: A\nSubject: S\n",
         false},
        {"but the line after a long line is",
         std::string(700, 'p') + "\nFrom x\nFrom: A\nSubject: S\n", true},
        {"CR LF lines", "From x\r\nFrom: A\r\nSubject: S\r\n", true},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", "existing\n");
        write("msg", c.file);
        run_result r = run({"a", "box", "msg"});
        if (c.passes) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            // After a folder that ends in LF, two LFs on every platform.
            EXPECT_EQ(read("box"), "existing\n\n\n" + c.file);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, not_found);
            EXPECT_EQ(r.err,
                      "quorlin: msg: no message with a separator, a sender and a subject line\n");
            EXPECT_EQ(read("box"), "existing\n");
        }
        EXPECT_EQ(read("msg"), c.file);
    }
}

TEST_F(Add, MissingFolderIsCreatedOwnerOnly) {
    write("msg", message);
    run_result r = run({"a", "new.box", "msg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("new.box"), two_line_ends() + message);
    if (native_tool()) {
        struct stat st {};
        ASSERT_EQ(::stat(path("new.box").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
    }
}

TEST_F(Add, AFailedAdditionLeavesNoNewFolderBehind) {
    write("msg", message);
    write("bad", "no message here\n");
    run_result r = run({"a", "other.box", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, not_found);
    r = run({"a", "other.box", "missing.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad", "msg"}));
    if (native_tool()) {
        // A write that fails once the check has passed (the first write is
        // the dot-lock's).
        r = run({"a", "other.box", "msg"}, fault_options("write", 2, 28));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorlin: other.box: No space left on device\n");
        EXPECT_EQ(entries(), (std::vector<std::string>{"bad", "msg"}));
    }
    // A folder that was there, even empty, stays.
    write("empty.box", "");
    r = run({"a", "empty.box", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exists("empty.box"));
    EXPECT_EQ(read("empty.box"), "");
}

TEST_F(Add, TheLineEndsBeforeTheMessageFollowTheFolder) {
    const std::vector<std::string> folders = {"",     "x\n", "x\r\n",    "x",        "x\r",    "\n",
                                              "\r\n", "\r",  "a\r\nb\n", "a\nb\r\n", "x\n\r\n"};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(::testing::PrintToString(folder));
        write("box", folder);
        write("msg", message);
        ASSERT_EQ(run({"a", "box", "msg"}).status, 0);
        EXPECT_EQ(read("box"), folder + separating_line_ends(folder, added_line_end()) + message);
    }
}

TEST_F(Add, FilesThatCannotBeOpenedGiveUsage) {
    write("msg", message);
    write("box", "existing\n");
    run_result r = run({"a", "box", "missing.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(r.err, "quorlin: missing.eml: No such file or directory\n");
    EXPECT_EQ(read("box"), "existing\n");

    std::filesystem::create_directory(path("dir"));
    r = run({"a", "dir", "msg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(r.err.rfind("quorlin: dir: ", 0), 0U) << r.err;
}

TEST_F(Add, TheFolderItselfIsRefused) {
    const std::string folder = message + "\n" + message;
    write("box", folder);
    std::vector<std::string> names = {"box", "./box"};
    if (native_tool()) {
        std::filesystem::create_symlink("box", path("link"));
        names.push_back("link");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        run_result r = run({"a", "box", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: " + name + ": is the folder itself\n");
        EXPECT_EQ(read("box"), folder);
    }
}

TEST_F(Add, ExtractedMessageAddsBackAndExtractsTheSame) {
    const std::string folder =
        "From a Mon Mar 15 09:15:02 2004\nFrom: Ann <a@b>\nSubject: First\n\nOne\n"
        "From b Tue Mar 16 10:00:00 2004\nFrom: Ben <b@c>\nSubject: Second\n\nTwo\n";
    write("box", folder);
    ASSERT_EQ(run({"e", "box", "6!Second.eml"}).status, 0);
    ASSERT_EQ(run({"a", "box", "6!Second.eml"}).status, 0);
    EXPECT_EQ(read("box"), folder + "\n\n" + read("6!Second.eml"));

    run_result listing = run({"l", "box"});
    const std::string date = "<Mar><16><2004><10:00:00> 2\n";
    EXPECT_EQ(listing.out, console_text("Ann_(a@b)/1!First.eml\n<Mar><15><2004><09:15:02> 2\n"
                                        "Ben_(b@c)/6!Second.eml\n" +
                                        date + "Ben_(b@c)/13!Second.eml\n" + date));
    ASSERT_EQ(run({"e", "box", "13!Second.eml"}).status, 0);
    EXPECT_EQ(read("13!Second.eml"), read("6!Second.eml"));
}

}  // namespace
}  // namespace quorlin_test

namespace quorlin_test {
namespace {

struct several_case {
    const char* what;
    std::string folder;  // "box" before; missing when empty
    std::vector<std::string> args;
    std::string folder_after;  // empty: as before (or still missing)
    std::string out;
    std::string errors;
};

// Several message files in one call: appended in the order given, each
// after the two line ends that follow what comes before it; or, if any
// file is refused, none of them.
TEST_F(Add, SeveralFilesAllOrNone) {
    const std::string crlf = "From b Mon Mar 15 09:15:02 2004\r\nFrom: B\r\nSubject: T\r\n";
    const std::string no_end = "From c Mon Mar 15 09:15:02 2004\nFrom: C\nSubject: U\nno end";
    write("msg", message);
    write("crlf", crlf);
    write("no-end", no_end);
    write("note", "only a note\n");
    write("list", "crlf\r\n\r\nmsg\r\n");
    const std::string not_a_message =
        ": no message with a separator, a sender and a subject line\n";
    const std::vector<several_case> cases = {
        {"in order, the line ends following each message's end",
         "old\n",
         {"msg", "crlf", "no-end", "msg"},
         "old\n\n\n" + message + "\n\n" + crlf + "\r\n\r\n" + no_end + "\n\n" + message,
         "",
         ""},
        {"a file given twice is added twice",
         "old\n",
         {"msg", "msg"},
         "old\n\n\n" + message + "\n\n" + message,
         "",
         ""},
        {"from a list",
         "old\n",
         {"@list", "no-end"},
         "old\n\n\n" + crlf + "\r\n\r\n" + message + "\n\n" + no_end,
         "",
         ""},
        {"one file that is no message holds back all",
         "old\n",
         {"msg", "note", "crlf", "note"},
         "",
         not_found,
         "quorlin: note" + not_a_message + "quorlin: note" + not_a_message},
        {"a missing file holds back all, with the usage text",
         "old\n",
         {"msg", "missing"},
         "",
         usage_text,
         "quorlin: missing: No such file or directory\n"},
        {"a new folder is not left behind",
         "",
         {"msg", "note"},
         "",
         not_found,
         "quorlin: note" + not_a_message},
    };
    for (const several_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("box"));
        if (!c.folder.empty()) {
            write("box", c.folder);
        }
        std::vector<std::string> args = {"a", "box"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run(args);
        EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << r.err;
        EXPECT_EQ(r.out, c.out == usage_text ? console_text(usage_text) : c.out);
        EXPECT_EQ(r.err, c.errors);
        if (c.folder.empty() && c.folder_after.empty()) {
            EXPECT_FALSE(exists("box"));
        } else {
            EXPECT_EQ(read("box"), c.folder_after.empty() ? c.folder : c.folder_after);
        }
    }
    EXPECT_EQ(read("msg"), message);
}

// A failure while appending the second file cuts the folder back to what
// it was before the first.
TEST_F(Add, AFailureWhileAppendingTakesBackEveryFile) {
    if (!native_tool()) {
        GTEST_SKIP() << "preloaded fault library";
    }
    write("box", "old\n");
    write("msg", message);
    write("second", message);
    // The second in-kernel copy: the second file's body.
    run_result r = run({"a", "box", "msg", "second"}, fault_options("copy", 2, 28));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorlin: box: No space left on device\n");
    EXPECT_EQ(read("box"), "old\n");
}

}  // namespace
}  // namespace quorlin_test
