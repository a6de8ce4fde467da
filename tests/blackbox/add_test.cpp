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
// A folder to add to: one message, ending as most do with a line of text.
const std::string old_folder = "From o Sun Mar 14 08:00:00 2004\nFrom: Old\nSubject: Old\n\nold\n";
const std::string not_a_folder =
    ": not a mail folder: its first line that is not blank is no \"From \" line\n";

class Add : public tool_test {
  protected:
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
        write("box", old_folder);
        write("msg", c.file);
        run_result r = run({"a", "box", "msg"});
        if (c.passes) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            // After a line that ends in LF, one LF on every platform.
            EXPECT_EQ(read("box"), old_folder + "\n" + c.file);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, not_found);
            EXPECT_EQ(r.err,
                      "quorlin: msg: no message with a separator, a sender and a subject line\n");
            EXPECT_EQ(read("box"), old_folder);
        }
        EXPECT_EQ(read("msg"), c.file);
    }
}

TEST_F(Add, MissingFolderIsCreatedOwnerOnly) {
    write("msg", message);
    run_result r = run({"a", "new.box", "msg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("new.box"), message);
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

// Only the line ends the folder needs to end with one empty line go before
// the message, in the folder's own form, so no message already there
// changes: worked out by hand.
TEST_F(Add, TheLineEndsBeforeTheMessageAreOnlyThoseTheFolderLacks) {
    const std::string lf = "From x Mon Mar 15 09:15:02 2004\n";
    const std::string crlf = "From x Mon Mar 15 09:15:02 2004\r\n";
    struct ends_case {
        const char* what;
        std::string folder;
        std::string between;  // what goes between the folder and the message
    };
    const std::vector<ends_case> cases = {
        {"empty", "", ""},
        {"no line end", lf + "x", "\n\n"},
        {"LF", lf + "x\n", "\n"},
        {"LF LF", lf + "x\n\n", ""},
        {"CR LF", crlf + "x\r\n", "\r\n"},
        {"CR LF CR LF", crlf + "x\r\n\r\n", ""},
        {"no line end after CR LF lines", crlf + "x", "\r\n\r\n"},
        {"LF after CR LF", crlf + "x\r\n\n", ""},
        {"begun with empty lines by an older version", "\n\n" + lf + "x\n", "\n"},
        {"only empty lines", "\n\n", ""},
        {"lines of white space first", " \t\n \n" + lf + "x\n", "\n"},
        {"a byte order mark first", "\xEF\xBB\xBF" + lf + "x\n", "\n"},
        {"a lone CR is no line end", lf + "x\r", "\n\n"},
    };
    for (const ends_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", c.folder);
        write("msg", message);
        run_result r = run({"a", "box", "msg"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("box"), c.folder + c.between + message);
        if (c.folder.starts_with("From") && c.between.empty()) {
            // The message before is extracted as it was.
            write("box", c.folder);
            ASSERT_EQ(run({"e", "box", "1"}).status, 0);
            std::string before = read("1");
            write("box", c.folder + message);
            ASSERT_EQ(run({"e", "box", "1"}).status, 0);
            EXPECT_EQ(read("1"), before);
        }
    }
    // A new folder begins with the message, so readers take it for one.
    write("msg", message);
    ASSERT_EQ(run({"a", "new", "msg"}).status, 0);
    EXPECT_EQ(read("new"), message);
}

// A file that is no mail folder is never written to, whatever the message
// files are, and v does not list it as an empty folder.
TEST_F(Add, OnlyAMailFolderIsWrittenTo) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "From x\n";
    struct folder_case {
        const char* what;
        std::string folder;
    };
    const std::vector<folder_case> cases = {
        {"a picture", png},
        {"text", "Dear Ann,\nFrom x Mon Mar 15 09:15:02 2004\n"},
        {"a body line first", "\n\nfrom x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n"},
        {"an indented separator", " From x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n"},
        {"a byte order mark before text",
         "\xEF\xBB\xBF"
         "Dear Ann,\n"},
    };
    write("msg", message);
    write("note", "only a note\n");
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("n.mbox", c.folder);
        for (const std::vector<std::string>& files : std::vector<std::vector<std::string>>{
                 {"msg"}, {"note"}, {"missing.eml"}, {"msg", "note"}}) {
            std::vector<std::string> args = {"a", "n.mbox"};
            args.insert(args.end(), files.begin(), files.end());
            run_result r = run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quorlin: n.mbox" + not_a_folder);
            EXPECT_EQ(read("n.mbox"), c.folder);
        }
        run_result r = run({"v", "n.mbox"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: n.mbox" + not_a_folder);
        // l stays as it always was for those who parse it: it lists
        // nothing it does not recognise.
        r = run({"l", "n.mbox"});
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Add, FilesThatCannotBeOpenedGiveUsage) {
    write("msg", message);
    write("box", old_folder);
    run_result r = run({"a", "box", "missing.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(r.err, "quorlin: missing.eml: No such file or directory\n");
    EXPECT_EQ(read("box"), old_folder);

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
    // The folder ends with a line of text: one line end before it.
    EXPECT_EQ(read("box"), folder + "\n" + read("6!Second.eml"));

    run_result listing = run({"l", "box"});
    const std::string date = "<Mar><16><2004><10:00:00> 2\n";
    EXPECT_EQ(listing.out, console_text("Ann_(a@b)/1!First.eml\n<Mar><15><2004><09:15:02> 2\n"
                                        "Ben_(b@c)/6!Second.eml\n" +
                                        date + "Ben_(b@c)/12!Second.eml\n" + date));
    ASSERT_EQ(run({"e", "box", "12!Second.eml"}).status, 0);
    EXPECT_EQ(read("12!Second.eml"), read("6!Second.eml"));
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
         old_folder,
         {"msg", "crlf", "no-end", "msg"},
         old_folder + "\n" + message + "\n" + crlf + "\r\n" + no_end + "\n\n" + message,
         "",
         ""},
        {"a file given twice is added twice",
         old_folder,
         {"msg", "msg"},
         old_folder + "\n" + message + "\n" + message,
         "",
         ""},
        {"from a list",
         old_folder,
         {"@list", "no-end"},
         old_folder + "\n" + crlf + "\r\n" + message + "\n" + no_end,
         "",
         ""},
        {"one file that is no message holds back all",
         old_folder,
         {"msg", "note", "crlf", "note"},
         "",
         not_found,
         "quorlin: note" + not_a_message + "quorlin: note" + not_a_message},
        {"a missing file holds back all, with the usage text",
         old_folder,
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
    write("box", old_folder);
    write("msg", message);
    write("second", message);
    // The second in-kernel copy: the second file's body.
    run_result r = run({"a", "box", "msg", "second"}, fault_options("copy", 2, 28));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorlin: box: No space left on device\n");
    EXPECT_EQ(read("box"), old_folder);
}

}  // namespace
}  // namespace quorlin_test
