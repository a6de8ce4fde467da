// Real folders against a split worked out apart from the tool: one entry
// per message, numbered at its separator; every entry extracts to exactly
// its message and deletes exactly it; and hand-worked listings.
#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

class Folders : public tool_test {
  protected:
    // Lists the folder, extracts every entry and deletes each in turn, each
    // in a fresh copy, and compares with the folder model's messages.
    void check_every_entry(const std::string& folder) {
        write("box", folder);
        run_result listing = run({"l", "box"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        std::vector<listed_entry> listed = parse_listing(listing.out);
        std::vector<numbered_message> messages = numbered_messages(folder);
        ASSERT_EQ(listed.size(), messages.size()) << "one entry per message";
        for (std::size_t k = 0; k < listed.size(); ++k) {
            SCOPED_TRACE(listed[k].name);
            ASSERT_EQ(listed[k].number, messages[k].number) << "numbered at its separator line";
        }
        for (std::size_t k = 0; k < listed.size(); ++k) {
            SCOPED_TRACE(listed[k].name);
            std::string message = message_bytes(folder, messages[k]);
            run_result extracted = run({"e", "box", listed[k].file_name});
            ASSERT_EQ(extracted.status, 0) << extracted.err;
            // Only the folder's last line may lack its line end, which
            // extraction then adds.
            std::string expected = message.ends_with("\n") ? message : message + added_line_end();
            ASSERT_TRUE(read(listed[k].file_name) == expected) << "extraction of entry " << k;
            std::filesystem::remove(path(listed[k].file_name));

            write("box", folder);
            run_result deleted = run({"d", "box", listed[k].file_name});
            ASSERT_EQ(deleted.status, 0) << deleted.err;
            ASSERT_TRUE(read("box") == without(folder, {messages[k]})) << "deletion of entry " << k;
            write("box", folder);
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"box"});
    }
};

TEST_F(Folders, EveryListedNameSelectsItsOwnMessage) {
    std::vector<std::filesystem::path> files = corpus_files();
    if (files.empty()) {
        GTEST_SKIP() << "no shared/corpus beside the project";
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        check_every_entry(read_file(file));
    }
}

TEST_F(Folders, EveryListedNameSelectsItsOwnMessageInOddFolders) {
    const std::string sep = "From a Mon Mar 15 09:15:02 2004\r\n";
    check_every_entry(read_file(QUORLIN_SAMPLE_FOLDER));
    // CR LF, a long line, a message without a subject, no final line end.
    check_every_entry(sep + "From: A\r\nSubject: S\r\n" + std::string(1500, 'x') + "\r\n" + sep +
                      "From: B\r\n\r\nno subject\r\n" + sep + "Subject: T\r\nlast");
    // Junk before the first message, body lines that only look like
    // separators, a separator as a piece of a long line, header lines in a
    // body, and a message that is nothing but its separator.
    check_every_entry("junk\nFrom: x\n" + sep + "Subject: S\nfrom the body\n From indented\n" +
                      std::string(510, 'y') + "From piece\n>From quoted\n\nSubject: T\n" + sep +
                      "From: C\nSubject: U\n" + sep + "From: never listed before\n" + sep);
}

TEST_F(Folders, HandWorkedListings) {
    std::filesystem::path dir = corpus_directory();
    if (dir.empty()) {
        GTEST_SKIP() << "no shared/corpus beside the project";
    }
    write("bigto", read_file(dir / "mu-bigto.mbox"));
    run_result r = run({"l", "bigto"});
    // Separator line 1, the subject after a To: folded over eight lines.
    EXPECT_EQ(r.out, console_text("Patrick_Chan_(patrick@dev.null.ahill.of)/1!New_email_address,"
                                  "_etc..eml\n<Sep><12><1997><19:57:26> 14\n"));

    write("relational", read_file(dir / "mu-relational.mbox"));
    r = run({"l", "relational"});
    std::string out = r.out;
    const std::string day = "<May><06><2001><22:17:15>";
    for (const std::string& expected :
         {"Bar_(bar@dontmailme.org)/1!Test_1.eml\n" + day + " 4\n",
          "Road_Runner_(roadrunner@acme.example.com)/10!Test_2.eml\n" + day + " 3\n",
          // No From: line: no sender folder.
          "26!Priority_2.eml\n" + day + " 3\n", "33!Priority_2.eml\n" + day + " 3\n"}) {
        EXPECT_NE(out.find(console_text(expected)), std::string::npos) << expected;
    }
    EXPECT_EQ(parse_listing(out).size(), 9U);

    // A separator with a time zone, and a message whose subject line comes
    // before its sender line.
    write("lf", read_file(dir / "mailbox-lf.mbox"));
    r = run({"l", "lf"});
    for (const std::string& expected :
         {std::string("William_Park_(parkw@better.net)/1!Re!_File_Conversion_From_HTML_to_PS_"
                      "and_TIFF.eml\n<Feb><09><2000><22:02> 20\n"),
          std::string("1009!Resize_with_Transparency.eml\n<Aug><08><1999><10:04:17> 1\n")}) {
        EXPECT_NE(r.out.find(console_text(expected)), std::string::npos) << expected;
    }
    write("longline", read_file(dir / "mimekit-longline.mbox"));
    r = run({"l", "longline"});
    EXPECT_EQ(r.out.substr(0, r.out.find(console_text(".eml\n"))),
              "Sender_(sender@example.com)/1!Message_1");

    // No subject line in its header section (the one at line 421 is in
    // its body): an empty subject part, and the count to its last header
    // line, 418.
    write("git", read_file(dir / "git-sample.mbox"));
    r = run({"l", "git"});
    EXPECT_NE(r.out.find(console_text("A_U_Thor_(a.u.thor@example.com)/413!.eml\n"
                                      "<Sep><17><2001><00:00:00> 5\n")),
              std::string::npos);
}

TEST_F(Folders, CrLfTwinListsTheSame) {
    std::filesystem::path dir = corpus_directory();
    if (dir.empty()) {
        GTEST_SKIP() << "no shared/corpus beside the project";
    }
    write("crlf", read_file(dir / "mailbox-crlf.mbox"));
    write("lf", read_file(dir / "mailbox-lf.mbox"));
    run_result a = run({"l", "crlf"});
    run_result b = run({"l", "lf"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(parse_listing(a.out).size(), 45U);
    EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace quorlin_test
