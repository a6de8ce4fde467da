// Names as file managers give them: full listed names with their sender
// part, several names in one call, @ lists of names, and sender folders.
// Every name is checked against one reading of the folder before anything
// is written, so a selection is applied whole or not at all.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace quorlin_test {
namespace {

// A message of six lines: separator, sender, subject, empty line, body.
std::string six_lines(const std::string& sender, const std::string& subject) {
    return "From x Mon Mar 15 09:15:02 2004\nFrom: " + sender + "\nSubject: " + subject +
           "\n\nbody of " + subject + "\nlast line\n";
}

// The folder the file managers were tried on: Ann's Alpha and Ping, then
// Bob's Ping, at lines 1, 7 and 13, and Bob's Hi at line 19.
const std::vector<std::string> messages = {
    six_lines("Ann", "Alpha"),  // 1: Ann/1!Alpha.eml
    six_lines("Ann", "Ping"),   // 7: Ann/7!Ping.eml
    six_lines("Bob", "Ping"),   // 13: Bob/13!Ping.eml
    six_lines("Bob", "Hi"),     // 19: Bob/19!Hi.eml
};

// The folder with the messages whose indexes are in `kept`.
std::string folder_of(const std::set<std::size_t>& kept) {
    std::string folder;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (kept.count(i) != 0) {
            folder += messages[i];
        }
    }
    return folder;
}

const std::string whole = folder_of({0, 1, 2, 3});

struct choice_case {
    const char* what;
    std::vector<std::string> names;
    // e's files and the messages they hold (indexes); d removes each of
    // these messages. Empty when the names are refused.
    std::vector<std::pair<std::string, std::size_t>> extracted;
    std::string errors;  // standard error when refused
    bool usage = false;  // and the usage text on standard output
};

class Selection : public tool_test {
  protected:
    // Runs e and then d with the case's names on the whole folder: each
    // does exactly what the case says, or, refused, changes and creates
    // nothing and says why, one line per refused name.
    void check(const choice_case& c) {
        SCOPED_TRACE(c.what);
        for (const char* command : {"e", "d"}) {
            SCOPED_TRACE(command);
            write("box", whole);
            std::vector<std::string> args = {command, "box"};
            args.insert(args.end(), c.names.begin(), c.names.end());
            run_result r = run(args);
            std::vector<std::string> expected_entries = {"box"};
            if (!c.extracted.empty()) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "");
                std::set<std::size_t> kept = {0, 1, 2, 3};
                for (const auto& [file, index] : c.extracted) {
                    kept.erase(index);
                    if (std::string(command) == "e") {
                        EXPECT_EQ(read(file), messages[index]) << file;
                        expected_entries.push_back(file);
                    }
                }
                EXPECT_EQ(read("box"), std::string(command) == "e" ? whole : folder_of(kept));
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, c.usage ? console_text(usage_text) : "");
                EXPECT_EQ(r.err, c.errors);
                EXPECT_EQ(read("box"), whole);
            }
            std::sort(expected_entries.begin(), expected_entries.end());
            expected_entries.erase(std::unique(expected_entries.begin(), expected_entries.end()),
                                   expected_entries.end());
            EXPECT_EQ(entries(), expected_entries);
            for (const std::string& name : entries()) {
                if (name != "box") {
                    fs::remove(path(name));
                }
            }
        }
    }
};

TEST_F(Selection, AFullNameMustBeTheEntryListedThereNow) {
    const std::string stale = "; list the folder again\n";
    std::vector<choice_case> cases = {
        {"the listed name", {"Ann/7!Ping.eml"}, {{"7!Ping.eml", 1}}, ""},
        {"another", {"Bob/13!Ping.eml"}, {{"13!Ping.eml", 2}}, ""},
        {"the same subject under another sender",
         {"Ann/13!Ping.eml"},
         {},
         "quorlin: Ann/13!Ping.eml: line 13 now starts Bob/13!Ping.eml" + stale},
        {"the same sender with another subject",
         {"Ann/7!Alpha.eml"},
         {},
         "quorlin: Ann/7!Alpha.eml: line 7 now starts Ann/7!Ping.eml" + stale},
        {"the sender in another case",
         {"ann/7!Ping.eml"},
         {},
         "quorlin: ann/7!Ping.eml: line 7 now starts Ann/7!Ping.eml" + stale},
        {"without .eml",
         {"Ann/7!Ping"},
         {},
         "quorlin: Ann/7!Ping: line 7 now starts Ann/7!Ping.eml" + stale},
        {"a path of more than two parts",
         {"x/Ann/7!Ping.eml"},
         {},
         "quorlin: x/Ann/7!Ping.eml: line 7 now starts Ann/7!Ping.eml" + stale},
        {"a number inside a message",
         {"Ann/8!Ping.eml"},
         {},
         "quorlin: box: no message starts at line 8\n"},
        {"no number",
         {"Ann/Ping.eml"},
         {},
         "quorlin: Ann/Ping.eml: name does not begin with a message number\n",
         true},
    };
    // A backslash separates the sender part only where paths are written
    // with it; elsewhere the name has no sender part and no number.
    if (windows_conventions()) {
        cases.push_back({"a backslash", {"Ann\\7!Ping.eml"}, {{"7!Ping.eml", 1}}, ""});
    } else {
        cases.push_back({"a backslash",
                         {"Ann\\7!Ping.eml"},
                         {},
                         "quorlin: Ann\\7!Ping.eml: name does not begin with a message number\n",
                         true});
    }
    for (const choice_case& c : cases) {
        check(c);
    }
}

TEST_F(Selection, SeveralNamesInOneCall) {
    const std::vector<choice_case> cases = {
        {"two listed names",
         {"Ann/1!Alpha.eml", "Ann/7!Ping.eml"},
         {{"1!Alpha.eml", 0}, {"7!Ping.eml", 1}},
         ""},
        {"in any order, named either way",
         {"19!Hi.eml", "Ann/1!Alpha.eml"},
         {{"1!Alpha.eml", 0}, {"19!Hi.eml", 3}},
         ""},
        {"the same message named three ways counts once; e writes each file",
         {"Ann/1!Alpha.eml", "1!Alpha.eml", "1", "Ann/1!Alpha.eml"},
         {{"1!Alpha.eml", 0}, {"1", 0}},
         ""},
        {"one refused name holds back the rest",
         {"Ann/1!Alpha.eml", "Ann/13!Ping.eml", "Bob/19!Hi.eml"},
         {},
         "quorlin: Ann/13!Ping.eml: line 13 now starts Bob/13!Ping.eml; list the folder again\n"},
        {"every refused name gets its line, in the order given",
         {"99!x.eml", "1!Alpha.eml", "7!Pong.eml", "Hello"},
         {},
         "quorlin: box: no message starts at line 99\n"
         "quorlin: 7!Pong.eml: line 7 now starts Ann/7!Ping.eml; list the folder again\n"
         "quorlin: Hello: name does not begin with a message number\n",
         true},
    };
    for (const choice_case& c : cases) {
        check(c);
    }
}

TEST_F(Selection, SenderFolders) {
    const std::vector<choice_case> cases = {
        {"a sender folder", {"Ann/"}, {{"1!Alpha.eml", 0}, {"7!Ping.eml", 1}}, ""},
        {"given bare, as a file manager's list gives it",
         {"Bob"},
         {{"13!Ping.eml", 2}, {"19!Hi.eml", 3}},
         ""},
        {"with names of its own messages, each counts once",
         {"Ann/7!Ping.eml", "Ann", "7!Ping.eml"},
         {{"1!Alpha.eml", 0}, {"7!Ping.eml", 1}},
         ""},
        {"and with another's message",
         {"Bob/", "Ann/1!Alpha.eml"},
         {{"1!Alpha.eml", 0}, {"13!Ping.eml", 2}, {"19!Hi.eml", 3}},
         ""},
        {"a folder no entry has", {"Carl/"}, {}, "quorlin: box: no entry under Carl/\n"},
        {"bare, it is a name without a number",
         {"Carl"},
         {},
         "quorlin: Carl: name does not begin with a message number\n",
         true},
        {"a folder is refused like a name",
         {"Ann/", "Carl/"},
         {},
         "quorlin: box: no entry under Carl/\n"},
        {"the root is no sender folder", {"/"}, {}, "quorlin: box: no entry under /\n"},
    };
    for (const choice_case& c : cases) {
        check(c);
    }
}

// A sender whose folder name begins with digits: given bare, the name is
// the folder, never the message its digits would number.
TEST_F(Selection, ASenderFolderWinsOverTheNumberItBeginsWith) {
    const std::string mine = six_lines("7@example.org", "Mine");
    const std::string folder = messages[0] + messages[1] + mine;
    write("box", folder);
    run_result r = run({"d", "box", "7@example.org"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), messages[0] + messages[1]);
    // Without such a sender the number still selects, as it always has.
    write("box", folder);
    r = run({"d", "box", "7@example.net"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), messages[0] + mine);
}

// Extraction writes each file in the directory it runs in, whatever the
// sender part: no folder is made for the sender.
TEST_F(Selection, ExtractionWritesTheLastComponentHere) {
    write("box", whole);
    fs::create_directory(path("Ann"));
    run_result r = run({"e", "box", "Ann/1!Alpha.eml", "Bob/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"1!Alpha.eml", "13!Ping.eml", "19!Hi.eml", "Ann", "box"}));
    EXPECT_TRUE(fs::is_empty(path("Ann")));
    EXPECT_EQ(read("19!Hi.eml"), messages[3]);
}

// What went wrong in the file managers: a selection deleted one stale name
// at a time.
TEST_F(Selection, ASelectionGoesWholeInOneCall) {
    // Three messages of six lines from one sender, at lines 1, 7 and 13;
    // the last two have the same subject. Given in one call, the names of
    // the first two remove exactly those.
    const std::string third = six_lines("Ann", "Ping");
    write("box", messages[0] + messages[1] + third);
    run_result r = run({"d", "box", "Ann/1!Alpha.eml", "Ann/7!Ping.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), third);
    write("box", messages[0] + messages[1] + third);
    r = run({"d", "box", "1!Alpha.eml", "7!Ping.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), third);

    // Given one call at a time with the names of the first listing, the
    // second name is stale: Bob's Ping has moved up into line 7, and its
    // full name tells it from Ann's.
    write("box", whole);
    r = run({"d", "box", "Ann/1!Alpha.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = folder_of({1, 2, 3});
    ASSERT_EQ(read("box"), after);
    r = run({"d", "box", "Ann/7!Ping.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quorlin: Ann/7!Ping.eml: line 7 now starts Bob/7!Ping.eml; list the folder again\n");
    EXPECT_EQ(read("box"), after);
}

struct list_case {
    const char* what;
    std::string list;  // the list file's bytes
    std::vector<std::size_t> removed;
};

TEST_F(Selection, NamesFromAListFile) {
    const std::vector<list_case> cases = {
        {"LF", "Ann/1!Alpha.eml\nBob/13!Ping.eml\n", {0, 2}},
        {"CR LF, no final line end", "Ann/1!Alpha.eml\r\nBob/13!Ping.eml", {0, 2}},
        {"empty lines", "\n\nAnn/1!Alpha.eml\r\n\r\n\n19!Hi.eml\n\n", {0, 3}},
        {"a name given twice", "Ann/7!Ping.eml\nAnn/7!Ping.eml\n7!Ping.eml\n", {1}},
        // As a file manager writes a selection: files, then folders.
        {"files, then sender folders", "Ann/1!Alpha.eml\nBob\n", {0, 2, 3}},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "Ann/1!Alpha.eml\n",
         {0}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", whole);
        write("list", c.list);
        run_result r = run({"d", "box", "@list"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::size_t> kept = {0, 1, 2, 3};
        for (std::size_t i : c.removed) {
            kept.erase(i);
        }
        EXPECT_EQ(read("box"), folder_of(kept));
    }
    // Lists and names together.
    write("box", whole);
    write("list", "Ann/1!Alpha.eml\n");
    write("more", "Bob/19!Hi.eml\n");
    run_result r = run({"d", "box", "@list", "Ann/7!Ping.eml", "@more"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), folder_of({2}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"box", "list", "more"}));
}

TEST_F(Selection, AListThatCannotBeReadOrHoldsARefusedNameChangesNothing) {
    struct refused_list {
        const char* what;
        std::vector<std::string> args;
        std::string errors;
        bool usage;
    };
    write("stale", "Ann/1!Alpha.eml\nAnn/13!Ping.eml\n");
    write("empty", "\r\n\n");
    const std::vector<refused_list> cases = {
        {"a missing list",
         {"@missing", "Ann/1!Alpha.eml"},
         "quorlin: missing: No such file or directory\n",
         true},
        {"a list of no names", {"@empty"}, "quorlin: empty: lists no names\n", false},
        {"a stale name in it",
         {"@stale"},
         "quorlin: Ann/13!Ping.eml: line 13 now starts Bob/13!Ping.eml; list the folder again\n",
         false},
    };
    for (const refused_list& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* command : {"e", "d"}) {
            write("box", whole);
            std::vector<std::string> args = {command, "box"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            run_result r = run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, c.usage ? console_text(usage_text) : "");
            EXPECT_EQ(r.err, c.errors);
            EXPECT_EQ(read("box"), whole);
            EXPECT_EQ(entries(), (std::vector<std::string>{"box", "empty", "stale"}));
        }
    }
    // "@" alone is a name like any other, for every command: no list.
    write("box", whole);
    for (const char* command : {"d", "e"}) {
        SCOPED_TRACE(command);
        run_result r = run({command, "box", "@"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorlin: @: name does not begin with a message number\n");
    }
    run_result r = run({"a", "box", "@"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorlin: @: No such file or directory\n");
    EXPECT_EQ(read("box"), whole);
}

// A write that fails half-way through several extractions takes back
// every file the run made.
TEST_F(Selection, AnExtractionThatFailsLeavesNoneOfItsFiles) {
    write("box", whole);
    fs::create_directory(path("19!Hi.eml"));  // the last file cannot be made
    run_result r = run({"e", "box", "Ann/1!Alpha.eml", "13!Ping.eml", "19!Hi.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(usage_text));
    EXPECT_EQ(r.err.rfind("quorlin: 19!Hi.eml: ", 0), 0U) << r.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"19!Hi.eml", "box"}));
    EXPECT_TRUE(fs::is_directory(path("19!Hi.eml")));
}

}  // namespace
}  // namespace quorlin_test

namespace quorlin_test {
namespace {

// The listing cuts a name to 255 characters before ".eml", the sender part
// first; the command line cuts every name to 255. A listed name and its
// sender folder still name their messages.
TEST_F(Selection, NamesAsLongAsTheListingMakesThem) {
    const std::string sender(300, 'A');
    const std::string first = six_lines(sender, "First");
    const std::string second = six_lines(sender, "Second");
    write("box", first + second);
    // Room for "/", one digit and "!": the sender part keeps 252 characters.
    const std::string folder(252, 'A');
    run_result l = run({"l", "box"});
    ASSERT_EQ(l.out, console_text(folder + "/1!.eml\n<Mar><15><2004><09:15:02> 2\n" + folder +
                                  "/7!.eml\n<Mar><15><2004><09:15:02> 2\n"));

    run_result r = run({"e", "box", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("1!.eml"), first);
    EXPECT_EQ(read("7!.eml"), second);

    // 257 characters, cut to 255: what is left still begins the entry.
    r = run({"d", "box", folder + "/7!.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), first);
    write("box", first + second);
    r = run({"d", "box", folder + "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), "");
}

}  // namespace
}  // namespace quorlin_test
