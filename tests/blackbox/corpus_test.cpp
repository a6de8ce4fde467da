// Real folders: hand-worked listings, and the property that every listed
// name selects exactly its own message.
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// Where each line starts, by the tool's rule: a line ends after LF or after
// 510 characters, CR LF counting as one.
std::vector<std::size_t> line_starts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < bytes.size()) {
        starts.push_back(i);
        std::size_t chars = 0;
        while (i < bytes.size() && chars < 510) {
            if (bytes[i] == '\n') {
                ++i;
                break;
            }
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                i += 2;
                break;
            }
            ++chars;
            ++i;
        }
    }
    return starts;
}

struct entry {
    std::string file_name;  // the last component, cut as the command line cuts it
    std::size_t number;
};

std::vector<entry> parse_listing(const std::string& out) {
    std::vector<entry> entries;
    std::vector<std::string> lines;
    std::string line;
    for (char c : out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    EXPECT_EQ(line, "") << "listing ends without a line end";
    EXPECT_EQ(lines.size() % 2, 0U);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::string name = lines[i];
        EXPECT_GE(name.size(), 4U);
        EXPECT_EQ(name.substr(name.size() - 4), ".eml");
        std::size_t slash = name.find('/');
        std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        EXPECT_EQ(last.find('/'), std::string::npos) << name;
        std::size_t bang = last.find('!');
        EXPECT_NE(bang, std::string::npos) << name;
        entries.push_back({last.substr(0, 255), std::stoul(last.substr(0, bang))});
    }
    return entries;
}

class Folders : public tool_test {
  protected:
    // Lists the folder, extracts every entry and deletes each in turn.
    void check_every_entry(const std::string& folder) {
        write("box", folder);
        run_result listing = run({"l", "box"});
        ASSERT_EQ(listing.status, 0);
        std::vector<entry> listed = parse_listing(listing.out);
        std::vector<std::size_t> starts = line_starts(folder);
        if (listed.empty()) {
            return;
        }
        ASSERT_LE(listed[0].number, starts.size());
        std::size_t at = starts[listed[0].number - 1];
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const entry& e : listed) {
            SCOPED_TRACE(e.file_name);
            run_result extracted = run({"e", "box", e.file_name});
            ASSERT_EQ(extracted.status, 0) << extracted.err;
            std::string piece = read(e.file_name);
            std::filesystem::remove(path(e.file_name));
            ASSERT_EQ(starts[e.number - 1], at) << "gap or overlap before this entry";
            std::size_t size = piece.size();
            if (folder.compare(at, size, piece) != 0) {
                // Only the folder's last line may have had no line end.
                std::string end = added_line_end();
                ASSERT_TRUE(piece.ends_with(end));
                size -= end.size();
                ASSERT_EQ(at + size, folder.size());
                ASSERT_EQ(folder.compare(at, size, piece, 0, size), 0);
            }
            runs.emplace_back(at, size);
            at += size;
        }
        for (std::size_t k = 0; k < listed.size(); ++k) {
            SCOPED_TRACE(listed[k].file_name);
            write("box", folder);
            ASSERT_EQ(run({"d", "box", listed[k].file_name}).status, 0);
            std::string expected = folder;
            expected.erase(runs[k].first, runs[k].second);
            ASSERT_EQ(read("box"), expected);
        }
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
    check_every_entry(sep + "From: A\r\nSubject: S\r\n" + std::string(1500, 'x') + "\r\n" + sep +
                      "From: B\r\n\r\nno subject\r\n" + sep + "Subject: T\r\nlast");
    check_every_entry("junk\nFrom: x\n" + sep + "Subject: S\nfrom the body\nSubject: T\n" + sep +
                      "From: C\nSubject: U\n" + sep + "From: never listed\n");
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
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace quorlin_test
