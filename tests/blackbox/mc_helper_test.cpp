// The Midnight Commander helper (contrib/mc/quorlin) called the way mc
// calls it: list, then copyout, rm and copyin with the names of that first
// listing, whatever was deleted since. rm only notes a deletion; the noted
// ones are made together before any later call reads the folder.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

    // The helper as mc starts it, with its state in the test folder. The
    // background flusher waits `quiet` seconds: long by default, so that
    // only the calls themselves make the noted deletions.
    run_result helper(const std::vector<std::string>& args, const std::string& quiet = "60",
                      const fs::path& program = built_tool()) {
        run_options options;
        options.program = {"/bin/sh", QUORLIN_MC_HELPER};
        options.environment = {"QUORLIN=" + program.string(),
                               "XDG_CACHE_HOME=" + path("cache").string(), "HOME=" + dir_.string(),
                               "QUORLIN_MC_QUIET=" + quiet};
        return run(args, options);
    }

    // A stand-in for quorlin: a shell script with this body.
    fs::path fake_quorlin(const std::string& name, const std::string& body) {
        write(name, "#!/bin/sh\n" + body);
        fs::permissions(path(name), fs::perms::owner_all);
        return path(name);
    }
};

// Standard error as mc shows it: exactly one line.
void expect_one_line(const run_result& result) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.empty() ? '\n' : result.err.back(), '\n') << result.err;
}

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
    expect_one_line(missing);

    run_result not_found = helper({"list", "mail.mbox"}, "60", path("no-such-program"));
    EXPECT_NE(not_found.status, 0);
    EXPECT_EQ(not_found.out, "");
    expect_one_line(not_found);
}

// mc shows the ls line's date with mktime and a two-digit-year rule: it
// shows no year before 1970. Each date before 2 January 1970 goes into
// 1 January 1970, 14:00:01 to 23:59:59, in its order: 9001 + the day
// counted as (year - 1900) * 372 + (month - 1) * 31 + day - 1 from 1900 on,
// 1 + (year - 1) * 4 + the quarter before, 35999 for 1 January 1970 itself,
// each that many seconds after 14:00. Undated stays at midnight, first.
struct date_case {
    const char* listed;  // as quorlin v prints it
    const char* shown;   // as the helper gives it to mc
};

const date_case date_cases[] = {
    {"1970-01-01 00:00:00", "01-01-1970 00:00:00"},  // undated
    {"0001-01-01 00:00:00", "01-01-1970 14:00:01"},  // 1 s
    {"1850-06-15 08:00:00", "01-01-1970 16:03:18"},  // 1 + 1849 * 4 + 1 = 7398 s
    {"1899-12-31 23:59:59", "01-01-1970 16:06:36"},  // 1 + 1898 * 4 + 3 = 7596 s
    {"1900-01-01 00:00:00", "01-01-1970 16:30:01"},  // 9001 s
    {"1901-03-04 10:00:00", "01-01-1970 16:37:18"},  // 9001 + 372 + 62 + 3 = 9438 s
    {"1965-07-20 10:00:00", "01-01-1970 23:16:26"},  // 9001 + 24180 + 186 + 19 = 33386 s
    {"1969-12-31 23:59:59", "01-01-1970 23:44:00"},  // 9001 + 25668 + 341 + 30 = 35040 s
    {"1970-01-01 12:00:00", "01-01-1970 23:59:59"},  // 35999 s
    {"1970-01-02 00:00:00", "01-02-1970 00:00:00"},
    {"2004-03-15 09:15:02", "03-15-2004 09:15:02"},
    {"2150-12-31 23:59:59", "12-31-2150 23:59:59"},
};

TEST_F(McHelper, GivesMcDatesItShowsAndSortsInTheirOrder) {
    std::string listing, expected;
    int number = 1;
    for (const date_case& c : date_cases) {
        std::string name = "S/" + std::to_string(number) + "!m.eml";
        listing += "         100 " + std::string(c.listed) + " " + name + "\n";
        expected += "-rw------- 1 0 0 100 " + std::string(c.shown) + " " + name + "\n";
        number += 5;
    }
    write("listing", listing);
    fs::path fake = fake_quorlin("fake-quorlin", "cat '" + path("listing").string() + "'\n");
    run_result listed = helper({"list", "mail.mbox"}, "60", fake);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected);

    // The shown dates, as YYYY-MM-DD HH:MM:SS, keep the cases' order.
    std::vector<std::string> shown;
    for (const date_case& c : date_cases) {
        std::string s = c.shown;
        shown.push_back(s.substr(6, 4) + s.substr(0, 5) + s.substr(10));
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

struct call {
    std::vector<std::string> args;
    int status;
    std::string error;  // part of standard error when it fails
};

struct selection_case {
    const char* what;
    std::vector<call> calls;
    std::vector<std::size_t> kept;  // the messages left, in order, once listed again
};

const selection_case selection_cases[] = {
    {"three deletions with first-listing names, the later two after messages that moved up",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 0, ""},
      // Now at line 13; line 18 starts no message.
      {{"rm", "mail.mbox", "Cy/18!Same.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""}},
     {2, 4}},
    {"the same, each made before the next is noted",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 0, ""},
      {{"copyout", "mail.mbox", "@dee/26!Last.eml", "out.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/18!Same.eml"}, 0, ""},
      {{"copyout", "mail.mbox", "@dee/26!Last.eml", "out.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""}},
     {2, 4}},
    {"the first of two alike, whose number the second now has",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""},
      {{"copyout", "mail.mbox", "Ann/1!Alpha.eml", "out.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""}},
     {0, 3, 4}},
    {"a sender beginning with @, and the last message",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""},
      {{"rm", "mail.mbox", "@dee/26!Last.eml"}, 0, ""}},
     {0, 1, 3}},
    {"a name mc was not given fails its batch, the next call says so and nothing is deleted",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rm", "mail.mbox", "Zed/1!Alpha.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Bob/6!Ping.eml"}, 0, ""},
      {{"copyout", "mail.mbox", "Cy/12!Same.eml", "out.eml"}, 1,
       "not deleted: Zed/1!Alpha.eml, Bob/6!Ping.eml: the folder is not as mc listed it"},
      // Ann's message listed without its sender part.
      {{"rm", "mail.mbox", "1!Alpha.eml"}, 0, ""},
      {{"rmdir", "mail.mbox", "Zed"}, 1, "not deleted: 1!Alpha.eml"},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 0, ""},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 1, "Ann/1!Alpha.eml: already deleted"},
      {{"copyout", "mail.mbox", "Ann/1!Alpha.eml", "out.eml"}, 1, "already deleted"},
      {{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 1, "Ann/1!Alpha.eml: already deleted"},
      {{"rm", "mail.mbox", "Cy/new.eml"}, 1, "Cy/new.eml: not a message as mc listed it"}},
     {1, 2, 3, 4}},
    {"nothing is deleted before the folder was listed",
     {{{"rm", "mail.mbox", "Ann/1!Alpha.eml"}, 1, "listing is not known here"},
      {{"copyout", "mail.mbox", "Ann/1!Alpha.eml", "out.eml"}, 1, "listing is not known here"}},
     {0, 1, 2, 3, 4}},
    {"a sender folder goes only once empty; folders cannot be made",
     {{{"list", "mail.mbox"}, 0, ""},
      {{"rmdir", "mail.mbox", "Cy"}, 1, "folder Cy/ still holds Cy/12!Same.eml"},
      {{"rm", "mail.mbox", "Cy/12!Same.eml"}, 0, ""},
      // Named as mc lists it.
      {{"rmdir", "mail.mbox", "Cy"}, 1, "folder Cy/ still holds Cy/18!Same.eml"},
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
                expect_one_line(result);
            }
            if (each.args[0] != "list") {
                EXPECT_EQ(result.out, "");
            }
        }
        // Listing again makes what is noted first.
        EXPECT_EQ(helper({"list", "mail.mbox"}).status, 0);
        EXPECT_EQ(read("mail.mbox"), folder_of(c.kept));
    }
}

TEST_F(McHelper, EveryLaterCallFindsTheNotedDeletionsMade) {
    const std::string eml = "From: Fay <fay@example.org>\nSubject: New\n\nhi\n";
    write("new.eml", eml);
    const std::vector<std::vector<std::string>> later_calls = {
        {"list", "mail.mbox"},
        {"copyout", "mail.mbox", "Cy/18!Same.eml", path("out.eml").string()},
        {"copyin", "mail.mbox", "Fay/new.eml", path("new.eml").string()},
        {"rmdir", "mail.mbox", "Bob"},
    };
    for (const auto& later : later_calls) {
        SCOPED_TRACE(later[0]);
        fs::remove_all(path("cache"));
        write("mail.mbox", whole);
        ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
        ASSERT_EQ(helper({"rm", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
        run_result result = helper(later);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read("mail.mbox").substr(0, whole.size() - messages[1].size()),
                  folder_of({0, 2, 3, 4}));
        if (later[0] == "copyout") {
            EXPECT_EQ(read("out.eml"), messages[3]);
        }
    }
}

TEST_F(McHelper, DeletesASenderFolderAsMcDoesByTheTimeItsRmdirReturns) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    // F8 on Cy: rm of each message with its first-listing name, then rmdir.
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/12!Same.eml"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/18!Same.eml"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), whole);  // noted only
    run_result gone = helper({"rmdir", "mail.mbox", "Cy"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out + gone.err, "");
    EXPECT_EQ(read("mail.mbox"), folder_of({0, 1, 4}));
}

TEST_F(McHelper, MakesTheNotedDeletionsInTheBackgroundWhenNoCallFollows) {
    ASSERT_EQ(helper({"list", "mail.mbox"}, "0.2").status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Ann/1!Alpha.eml"}, "0.2").status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/18!Same.eml"}, "0.2").status, 0);
    const std::string expected = folder_of({1, 2, 4});
    for (int tries = 0; tries < 300 && read("mail.mbox") != expected; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(read("mail.mbox"), expected);
    // And the names still count from the first listing.
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    EXPECT_EQ(helper({"rmdir", "mail.mbox", "Bob"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), folder_of({2, 4}));
}

TEST_F(McHelper, AMessageWithoutSenderIsListedAtTheTopAndDeletedByItsName) {
    // Three lines, then Ann's and Bob's: they stand at lines 4 and 9.
    const std::string top = "From x Mon Mar 15 09:15:02 2004\nSubject: Top\n\n";
    write("mail.mbox", top + folder_of({0, 1}));
    run_result listed = helper({"list", "mail.mbox"});
    EXPECT_NE(listed.out.find(" 03-15-2004 09:15:02 1!Top.eml\n"), std::string::npos) << listed.out;
    EXPECT_EQ(helper({"rm", "mail.mbox", "1!Top.eml"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/9!Ping.eml"}).status, 0);
    EXPECT_EQ(helper({"rmdir", "mail.mbox", "Bob"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), messages[0]);
}

TEST_F(McHelper, RefusesWhenAnotherProgramChangedTheFolderSinceTheListing) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    // Someone else deletes Bob's message: every later number moved, and
    // the helper cannot tell from its own notes.
    ASSERT_EQ(run({"d", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    const std::string changed = read("mail.mbox");
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/18!Same.eml"}).status, 0);
    run_result refused = helper({"copyout", "mail.mbox", "Ann/1!Alpha.eml", path("out").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("not deleted: Cy/18!Same.eml: the folder is not as mc listed it"),
              std::string::npos)
        << refused.err;
    expect_one_line(refused);
    EXPECT_EQ(read("mail.mbox"), changed);
    EXPECT_FALSE(exists("out"));
    run_result not_copied =
        helper({"copyout", "mail.mbox", "Cy/18!Same.eml", path("out").string()});
    EXPECT_EQ(not_copied.status, 1);
    EXPECT_NE(not_copied.err.find("Cy/18!Same.eml: "), std::string::npos) << not_copied.err;
    expect_one_line(not_copied);
    EXPECT_FALSE(exists("out"));

    // A new listing is what mc shows from then on.
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/6!Same.eml"}).status, 0);
    EXPECT_EQ(helper({"list", "mail.mbox"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), folder_of({0, 3, 4}));
}

TEST_F(McHelper, NeverTakesTheMessageThatAnotherProgramMovedToTheListedName) {
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    // Bob's six lines gone: Cy's second now stands at line 12 under the
    // very name mc shows for Cy's first, which is at line 6.
    ASSERT_EQ(run({"d", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    const std::string changed = folder_of({0, 2, 3, 4});
    ASSERT_EQ(read("mail.mbox"), changed);

    run_result copied = helper({"copyout", "mail.mbox", "Cy/12!Same.eml", path("out").string()});
    EXPECT_EQ(copied.status, 1);
    EXPECT_NE(copied.err.find("Cy/12!Same.eml: the folder is not as mc listed it"),
              std::string::npos)
        << copied.err;
    expect_one_line(copied);
    EXPECT_FALSE(exists("out"));

    EXPECT_EQ(helper({"rm", "mail.mbox", "Cy/12!Same.eml"}).status, 0);
    run_result listed = helper({"list", "mail.mbox"});
    EXPECT_NE(listed.err.find("not deleted: Cy/12!Same.eml: "), std::string::npos) << listed.err;
    expect_one_line(listed);
    EXPECT_EQ(read("mail.mbox"), changed);
}

TEST_F(McHelper, ABatchQuorlinRefusesDeletesNothingAndTheCallSaysSoInOneLine) {
    // Another program deletes Ann's message between the helper's reading
    // of the folder and its deletion: quorlin refuses the whole batch.
    fs::path racing = fake_quorlin(
        "racing-quorlin", "if [ \"$1\" = d ]; then\n  '" + built_tool().string() + "' d \"$2\" " +
                              "'Ann/1!Alpha.eml' >/dev/null 2>&1\nfi\nexec '" +
                              built_tool().string() + "' \"$@\"\n");
    ASSERT_EQ(helper({"list", "mail.mbox"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", "@dee/26!Last.eml"}).status, 0);
    run_result refused = helper({"rmdir", "mail.mbox", "Bob"}, "60", racing);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("not deleted: Bob/6!Ping.eml, @dee/26!Last.eml: "), std::string::npos)
        << refused.err;
    expect_one_line(refused);
    EXPECT_EQ(read("mail.mbox"), folder_of({1, 2, 3, 4}));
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
    EXPECT_EQ(helper({"rm", "mail.mbox", "@dee/26!Last.eml"}).status, 0);
    // A sender folder mc shows empty goes, though new mail came under it.
    run_result last = helper({"rmdir", "mail.mbox", "@dee"});
    EXPECT_EQ(last.status, 0) << last.err;
    // d takes the line ends with the message they follow.
    EXPECT_EQ(read("mail.mbox"), folder_of({1, 2, 3}) + added.substr(added.find("From ")));
    write("fay.eml", delivered);
    ASSERT_EQ(run({"a", "mail.mbox", "fay.eml"}).status, 0);
    run_result fay = helper({"rmdir", "mail.mbox", "Fay_(fay@example.org)"});
    EXPECT_EQ(fay.status, 0) << fay.err;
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
    EXPECT_EQ(copied.out + copied.err, "");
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

TEST_F(McHelper, KeepsTheDeletionsSinceTheListingAndNoCopyOfIt) {
    // 300 messages; the state after listing, copying out and deleting must
    // not hold what the listing says of the messages left.
    std::string big;
    for (int i = 0; i < 300; ++i) {
        big += message("Mon Mar 15 09:15:02 2004", "Sender" + std::to_string(i % 7),
                       "Topic" + std::to_string(i), i % 3);
    }
    write("mail.mbox", big);
    run_result listed = helper({"list", "mail.mbox"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_GT(listed.out.size(), 300u * 50);
    auto name_of = [&](int i) {
        std::string::size_type at = listed.out.find("!Topic" + std::to_string(i) + ".eml\n");
        std::string::size_type from = listed.out.rfind(' ', at) + 1;
        return listed.out.substr(from, at - from) + "!Topic" + std::to_string(i) + ".eml";
    };
    for (int i : {5, 150, 299}) {
        EXPECT_EQ(helper({"copyout", "mail.mbox", name_of(i), path("out").string()}).status, 0);
    }
    EXPECT_EQ(helper({"rm", "mail.mbox", name_of(10)}).status, 0);
    EXPECT_EQ(helper({"rm", "mail.mbox", name_of(20)}).status, 0);
    EXPECT_EQ(helper({"copyout", "mail.mbox", name_of(200), path("out").string()}).status, 0);

    std::uintmax_t kept = 0;
    for (const auto& file : fs::recursive_directory_iterator(path("cache"))) {
        if (!file.is_regular_file()) {
            continue;
        }
        kept += file.file_size();
        std::string text = read_file(file.path());
        EXPECT_EQ(text.find("Topic200"), std::string::npos) << file.path();
        EXPECT_EQ(text.find("Topic5."), std::string::npos) << file.path();
    }
    // The last listed number and two "NUMBER SPAN" lines.
    EXPECT_LT(kept, 100u);
}

// Whatever quorlin prints, mc gets no standard output but the listing, and
// one line on standard error.
TEST_F(McHelper, TurnsWhatQuorlinSaysIntoOneLine) {
    fs::path noisy = fake_quorlin(
        "noisy-quorlin",
        "if [ \"$1\" = v ]; then\n  printf '         74 2004-03-15 09:15:02 Ann/1!Alpha.eml\\n'\n"
        "  exit 0\nfi\necho 'Email in file not found'\necho 'a usage text'\n"
        "echo \"quorlin: $2: it went wrong\" >&2\necho 'and more' >&2\nexit 1\n");
    ASSERT_EQ(helper({"list", "mail.mbox"}, "60", noisy).status, 0);
    const std::vector<std::vector<std::string>> calls = {
        {"copyout", "mail.mbox", "Ann/1!Alpha.eml", path("out").string()},
        {"copyin", "mail.mbox", "Bob/x.eml", path("new.eml").string()},
        {"rm", "mail.mbox", "Ann/1!Alpha.eml"},
        {"rmdir", "mail.mbox", "Ann"},
    };
    write("new.eml", "From: Fay\nSubject: x\n\nhi\n");
    for (const auto& each : calls) {
        SCOPED_TRACE(each[0]);
        run_result result = helper(each, "60", noisy);
        EXPECT_EQ(result.out, "");
        if (each[0] == "rm") {
            EXPECT_EQ(result.status, 0);  // noted; the next call says what came of it
            continue;
        }
        EXPECT_EQ(result.status, 1);
        expect_one_line(result);
        EXPECT_EQ(result.err.find("Email in file not found"), std::string::npos) << result.err;
    }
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
    EXPECT_EQ(added.out + added.err, "");
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    // "Overwrite" in mc would only add a second copy.
    run_result over = helper({"copyin", "mail.mbox", "Bob/6!Ping.eml", "@new.eml"});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("adding cannot replace it"), std::string::npos) << over.err;
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    // mc hands over its own temporary copy of the user's file; the user
    // knows it by the name it gets in the folder.
    fs::create_directories(path("mc-temp/extfs.Xy12"));
    write("mc-temp/extfs.Xy12/notes.txt", "not a message\n");
    run_result refused = helper(
        {"copyin", "mail.mbox", "Cy/notes.txt", path("mc-temp/extfs.Xy12/notes.txt").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    expect_one_line(refused);
    EXPECT_NE(refused.err.find("Cy/notes.txt"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("mc-temp"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Email in file not found"), std::string::npos) << refused.err;
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));

    // Listed names still name their messages after the addition.
    EXPECT_EQ(helper({"rm", "mail.mbox", "Bob/6!Ping.eml"}).status, 0);
    EXPECT_EQ(helper({"rmdir", "mail.mbox", "Bob"}).status, 0);
    ASSERT_EQ(run({"d", "twin.mbox", "Bob/6!Ping.eml"}).status, 0);
    EXPECT_EQ(read("mail.mbox"), read("twin.mbox"));
}

}  // namespace
}  // namespace quorlin_test
