// The Midnight Commander helper (contrib/mc/quorlin) called the way mc
// calls it: list, then copyout, rm and copyin with the names of that first
// listing, whatever was deleted since.
#include <string>
#include <vector>

#include "tool_runner.h"

namespace quorlin_test {
namespace {

// A message of 4 + body_lines lines.
std::string message(const std::string& date, const std::string& sender, const std::string& subject,
                    int body_lines) {
    std::string text = "From x " + date + "\nFrom: " + sender + "\nSubject: " + subject + "\n\n";
    for (int i = 1; i <= body_lines; ++i) {
        text += "body " + std::to_string(i) + " of " + subject + "\n";
    }
    return text;
}

// Line counts differ, so each deletion moves later numbers by its own
// amount. Cy's two messages share sender and subject, and Bob's and Cy's
// first have six lines each: once Bob's is deleted, Cy's second stands at
// the number listed for Cy's first.
const std::vector<std::string> messages = {
    message("Mon Mar 15 09:15:02 2004", "Ann", "Alpha", 1),  // 1: Ann/1!Alpha.eml
    message("Tue Mar 16 18:02:44 2004", "Bob", "Ping", 2),   // 6: Bob/6!Ping.eml
    message("Wed Mar 17 07:30:00 2004", "Cy", "Same", 2),    // 12: Cy/12!Same.eml
    message("Thu Apr  1 12:00:00 2004", "Cy", "Same", 4),    // 18: Cy/18!Same.eml
    message("Fri Apr  2 00:00:09 2004", "@dee", "Last", 1),  // 26: @dee/26!Last.eml
};

std::string folder_of(const std::vector<std::size_t>& kept) {
    std::string folder;
    for (std::size_t i : kept) {
        folder += messages[i];
    }
    return folder;
}

const std::string whole = folder_of({0, 1, 2, 3, 4});

class McHelper : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "the helper is a shell script that runs this machine's quorlin";
        }
        write("mail.mbox", whole);
    }

    // The helper as mc starts it, with its state in the test folder.
    run_result helper(const std::vector<std::string>& args) {
        run_options options;
        options.program = {"/bin/sh", QUORLIN_MC_HELPER};
        options.environment = {"QUORLIN=" + built_tool().string(),
                               "XDG_CACHE_HOME=" + path("cache").string(), "HOME=" + dir_.string()};
        return run(args, options);
    }
};

TEST_F(McHelper, ListsEachMessageAsAnLsLineWithItsSizeDateAndName) {
    run_result listed = helper({"list", "mail.mbox"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    auto line = [](std::size_t i, const std::string& date_and_name) {
        return "-rw------- 1 0 0 " + std::to_string(messages[i].size()) + " " + date_and_name +
               "\n";
    };
    EXPECT_EQ(listed.out, line(0, "03-15-2004 09:15:02 Ann/1!Alpha.eml") +
                              line(1, "03-16-2004 18:02:44 Bob/6!Ping.eml") +
                              line(2, "03-17-2004 07:30:00 Cy/12!Same.eml") +
                              line(3, "04-01-2004 12:00:00 Cy/18!Same.eml") +
                              line(4, "04-02-2004 00:00:09 @dee/26!Last.eml"));

    write("empty.mbox", "");
    run_result empty = helper({"list", "empty.mbox"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST_F(McHelper, AFailingQuorlinFailsTheListingInsteadOfShowingItEmpty) {
    run_result missing = helper({"list", "missing.mbox"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("quorlin: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("missing.mbox: "), std::string::npos) << missing.err;

    run_options no_program;
    no_program.program = {"/bin/sh", QUORLIN_MC_HELPER};
    no_program.environment = {"QUORLIN=" + path("no-such-program").string(),
                              "XDG_CACHE_HOME=" + path("cache").string()};
    run_result not_found = run({"list", "mail.mbox"}, no_program);
    EXPECT_NE(not_found.status, 0);
    EXPECT_EQ(not_found.out, "");
}

struct call {
    std::vector<std::string> args;
    int status;
    std::string error;  // part of standard error when it fails
};

struct selection_case {
    const char* what;
    std::vector<call> calls;
    std::vector<std::size_t> kept;  // the messages left, in order
};

const selection_case selection_cases[] = {
    {"three deletions with first-listing names, the later two after messages that moved up",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 0, ""},
      // Now at line 13; line 18 starts no message.
      {{"rm", "mail.mbox", "Cy/18!Same.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""}},
     {2, 4}},
    {"the first of two alike, whose number the second now has",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""}},
     {0, 3, 4}},
    {"a sender beginning with @, and the last message",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""},
      {{"rm", "mail.mbox", "@dee/26!Last.eml"}, 0, ""}},
     {0, 1, 3}},
    {"names mc was not given, and a second deletion of one, are refused",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Zed/1!Alpha.eml"}, 1, "Zed/1!Alpha.eml: not in the listing mc shows"},
      {{"rm", "mail.mbox", "1!Alpha.eml"}, 1, "not in the listing mc shows"},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 1, "Ann/1!Alpha.eml: already deleted"}},
     {1, 2, 3, 4}},
    {"nothing is deleted before the folder was listed",
     {{{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 1, "listing is not known here"}},
     {0, 1, 2, 3, 4}},
    {"a sender folder goes only once empty; folders cannot be made",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rmdir", "mail.mbox", "Cy"}, 1, "folder Cy/ still holds Cy/12!Same.eml"},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/18!Same.eml"}, 0, ""},
      {{"rmdir", "mail.mbox", "Cy"}, 0, ""},
      {{"mkdir", "mail.mbox", "Eve"}, 1, "not folders of your own"}},
     {0, 1, 4}},
};

TEST_F(McHelper, DeletesExactlyTheMessagesNamedInTheFirstListing) {
    for (const selection_case& c : selection_cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("cache"));  // as on a machine where mc never ran
        write("mail.mbox", whole);
        for (const call& each : c.calls) {
            SCOPED_TRACE(each.args[0] + " " + (each.args.size() > 2 ? each.args[2] : ""));
            run_result result = helper(each.args);
            EXPECT_EQ(result.status, each.status) << result.err;
            if (each.status != 0) {
                EXPECT_NE(result.err.find(each.error), std::string::npos) << result.err;
            }
        }
        EXPECT_EQ(read("mail.mbox"), folder_of(c.kept));
    }
}

TEST_F(McHelper, AMessageWithoutSenderIsListedAtTheTopAndDeletedByItsName) {
    // Three lines, then Ann's and Bob's: they stand at lines 4 and 9.
    const std::string top = "From x Mon Mar 15 09:15:02 2004\nSubject: Top\n\n";
    write("mail.mbox", top + folder_of({0, 1}));
    run_result listed = helper({"list", "mail.mbox"});
    EXPECT_NE(listed.out.find(" 03-15-2004 09:15:02 1!Top.eml\n"), std::string::npos) << listed.out;
    EXPECT_EQ(helper({"rm", "mail.mbox", "1!Top.eml"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/9!Ping.eml"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), messages[0]);
}

TEST_F(McHelper, RefusesWhenAnotherProgramChangedTheFolderSinceTheListing) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    // Someone else deletes Bob's message: every later number moved, and
    // the helper cannot tell from its own notes.
    ASSERT_EQ(run({"d", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    const std::string changed = read("mail.mbox");
    run_result refused = helper({"rm", "mail.mbox", "Cy/18!Same.eml"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the folder changed since mc listed it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(read("mail.mbox"), changed);
    run_result not_copied =
        helper({"copyout", "mail.mbox", "Cy/18!Same.eml", path("out").string()});
    EXPECT_EQ(not_copied.status, 1);
    EXPECT_FALSE(exists("out"));

    // A new listing is what mc shows from then on.
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/6!Same.eml"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), folder_of({0, 3, 4}));
}

TEST_F(McHelper, MailAppendedSinceTheListingKeepsTheListedNamesValid) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    // Delivered while mc shows the folder: the last listed message gains
    // the two line ends before the new one.
    const std::string delivered = "From: Fay <fay@example.org>\nSubject: New\n\nhi\n";
    write("new.eml", delivered);
    ASSERT_EQ(run({"a", "mail.mbox", "new.eml"}).status, 0);
    const std::string added = read("mail.mbox").substr(whole.size());

    EXPECT_EQ(helper({"rm", "mail.mbox", "Ann/1!Alpha.eml"}).status, 0);
    run_result last = helper({"rm", "mail.mbox", "@dee/26!Last.eml"});
    EXPECT_EQ(last.status, 0) << last.err;
    // d takes the line ends with the message they follow.
    EXPECT_EQ(read("mail.mbox"), folder_of({1, 2, 3}) + added.substr(2));
}

TEST_F(McHelper, CopiesOutTheListedMessageThroughAPrivateFolder) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    ASSERT_EQ(helper({"rm", "mail.mbox", "Ann/1!Alpha.eml"}).status, 0);
    // Files named as e names the extracted messages, beside the target:
    // the helper must not write into them.
    fs::create_directory(path("tmp"));
    write("tmp/13!Same.eml", "mine 13");
    write("tmp/18!Same.eml", "mine 18");
    write("tmp/dest", "an older copy");

    run_result copied =
        helper({"copyout", "mail.mbox", "Cy/18!Same.eml", path("tmp/dest").string()});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(read("tmp/dest"), messages[3]);
    EXPECT_EQ(read("tmp/13!Same.eml"), "mine 13");
    EXPECT_EQ(read("tmp/18!Same.eml"), "mine 18");
    EXPECT_EQ(entries_of(path("tmp")),
              (std::vector<std::string>{"13!Same.eml", "18!Same.eml", "dest"}));

    run_result deleted =
        helper({"copyout", "mail.mbox", "Ann/1!Alpha.eml", path("tmp/gone").string()});
    EXPECT_EQ(deleted.status, 1);
    EXPECT_NE(deleted.err.find("already deleted"), std::string::npos) << deleted.err;
    EXPECT_FALSE(exists("tmp/gone"));
}

TEST_F(McHelper, CopiesInWhatQuorlinAddsAndNeverOverAListedMessage) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    const std::string eml =
        "From: Fay <fay@example.org>\nDate: Sat, 3 Apr 2004 10:00:00 +0000\n"
        "Subject: New\n\nFrom what I hear\n";
    write("@new.eml", eml);
    write("twin.mbox", whole);
    ASSERT_EQ(run({"a", "twin.mbox", "./@new.eml"}).status, 0);

    // mc names the file as it is called, in the sender folder shown.
    run_result added = helper({"copyin", "mail.mbox", "Cy/@new.eml", "@new.eml"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    // "Overwrite" in mc would only add a second copy.
    run_result over = helper({"copyin", "mail.mbox", "Bob/6!Ping.eml", "@new.eml"});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("adding cannot replace it"), std::string::npos) << over.err;
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    write("notes.txt", "not a message\n");
    run_result refused = helper({"copyin", "mail.mbox", "notes.txt", "notes.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    // Listed names still name their messages after the addition.
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    ASSERT_EQ(run({"d", "twin.mbox", "Bob/6!Ping.eml"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));
}

}  // namespace
}  // namespace quorlin_test
