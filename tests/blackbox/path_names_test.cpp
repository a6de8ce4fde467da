// Names in any script and paths past Windows' MAX_PATH (260 characters):
// every command takes them as typed, and a failure names them as typed, on
// a terminal too.
#include <algorithm>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string message =
    "From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody one\n";
// The listing of a folder that `a` made from `message`: two line ends, then
// the message, whose separator is line 3.
const std::string listing = "A/1!one.eml\n<Mar><15><2004><09:15:02> 2\n";

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Two directories of 120 characters: with an 11-character file name below
// them, a relative path of 253 characters, which the test folder's own path
// takes past 260.
const std::string outer(120, 'd');
const std::string inner(120, 'e');
const std::string deep = outer + "/" + inner;
// What `e` writes in `outer`: its path from the test folder has 245
// characters, which the test folder's own path takes past 260.
const std::string deep_output = "1!" + std::string(118, 'o') + ".txt";

struct path_case {
    const char* what;
    std::vector<std::string> directories;  // made first, in this order
    std::string folder;
    std::string message;  // what `a` adds
    // Where `e` runs, and the file it writes there: no ".eml", so no listed
    // name to match.
    std::string output_directory;
    std::string output;
    bool past_max_path;
};

class PathNames : public tool_test {
  protected:
    // Adds the message to a new folder, lists it, extracts the message and
    // deletes it, each by the names the case gives.
    void every_command_on(const path_case& c) {
        SCOPED_TRACE(c.what);
        for (const std::string& directory : c.directories) {
            fs::create_directory(path(directory));
        }
        if (c.past_max_path) {
            ASSERT_EQ(c.folder.size(), 253u);
            ASSERT_GT(path(c.folder).string().size(), 260u);
        }
        write(c.message, message);

        run_result a = run({"a", c.folder, c.message});
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(read(c.folder), message);

        run_result l = run({"l", c.folder});
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(l.out, console_text(listing));

        // e writes into the directory it runs in.
        const fs::path output_directory = path(c.output_directory);
        const std::string folder_from_there =
            fs::path(c.folder).lexically_relative(c.output_directory).string();
        if (c.past_max_path) {
            ASSERT_GT((output_directory / c.output).string().size(), 260u);
        }
        run_result e = run_tool({"e", folder_from_there, c.output}, output_directory);
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(read_file(output_directory / c.output), message);

        // The folder is replaced, and nothing is left beside it.
        const fs::path beside = path(c.folder).parent_path();
        const std::vector<std::string> before = entries_of(beside);
        run_result d = run({"d", c.folder, "1!one.eml"});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(read(c.folder), "");
        EXPECT_EQ(entries_of(beside), before);
    }
};

TEST_F(PathNames, EveryCommandTakesTheNamesAsTyped) {
    const std::vector<path_case> cases = {
        {"Cyrillic and CJK in one name",
         {},
         "Почта-郵件.mbox",
         "сообщение.eml",
         "",
         "1!письмо-郵件.txt",
         false},
        {"in directories named so",
         {"Папка-文件夹", "Папка-出力"},
         "Папка-文件夹/Почта-郵件.mbox",
         "Папка-文件夹/сообщение.eml",
         "Папка-出力",
         "1!письмо.txt",
         false},
        // Its temporary name must end between two characters.
        {"a name of 254 bytes in UTF-8",
         {},
         repeated("郵", 83) + ".mbox",
         "郵.eml",
         "",
         "1!郵.txt",
         false},
        {"253-character relative paths",
         {outer, deep},
         deep + "/folder.mbox",
         deep + "/message.eml",
         outer,
         deep_output,
         true},
    };
    for (const path_case& c : cases) {
        every_command_on(c);
    }
}

// Windows names are UTF-16 without a rule that surrogates come in pairs,
// so a name may hold one alone; the program carries it through UTF-8 and
// back unchanged. Here such a name is given as the three bytes that stand
// for it; a name of those bytes is as good a name on Linux.
TEST_F(PathNames, ANameWithAnUnpairedSurrogate) {
    if (under_wine()) {
        GTEST_SKIP() << "Wine holds no such name: its CreateFileW fails (ERROR_FILE_NOT_FOUND) "
                        "for one, and its command line turns the three bytes into U+FFFD";
    }
    const std::string alone = "\xED\xA0\x80";  // U+D800, a high surrogate
    every_command_on({"a high surrogate alone",
                      {},
                      "box-" + alone + ".mbox",
                      alone + ".eml",
                      "",
                      "1!" + alone + ".txt",
                      false});
}

// What a terminal received, as text: without the escape sequences a console
// may send around it (Wine's does), and with its line ends as "\n".
std::string terminal_text(const std::string& received) {
    std::string text;
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] == '\x1b' && i + 1 < received.size() && received[i + 1] == '[') {
            i += 2;
            while (i < received.size() && !(received[i] >= '@' && received[i] <= '~')) {
                ++i;
            }
        } else if (received[i] != '\r') {
            text += received[i];
        }
    }
    return text;
}

TEST_F(PathNames, AFailureNamesTheFileAsTyped) {
    fs::create_directories(path(deep));
    const std::vector<std::string> missing = {"Нет-不在.mbox", deep + "/absent.mbox"};
    for (const std::string& name : missing) {
        SCOPED_TRACE(name);
        const std::string line = "quorlin: " + name + ": No such file or directory\n";
        run_result r = run({"l", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, line);

        run_options terminal;
        terminal.stderr_terminal = true;
        run_result on_terminal = run({"l", name}, terminal);
        EXPECT_EQ(on_terminal.status, 1);
        EXPECT_EQ(terminal_text(on_terminal.err), line);
    }
}

// An argument is cut to 255 bytes. Where names are text (Windows, where the
// system holds them in UTF-16), the cut falls before a character that would
// not fit whole; elsewhere a name is bytes and is cut where it stands.
TEST_F(PathNames, ACutArgumentKeepsItsCharactersWhole) {
    // 200 two-byte letters: the first 255 bytes end with half of the 128th.
    const std::string folder = repeated("п", 200);
    const std::string folder_on_disk = folder.substr(0, windows_conventions() ? 254 : 255);
    write(folder_on_disk, message);
    run_result l = run({"l", folder});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.out, console_text(listing));

    // Three-byte characters after 4 bytes: the first 255 bytes end with two
    // thirds of the 84th.
    const std::string output = "1!ab" + repeated("郵", 100);
    const std::string output_on_disk = output.substr(0, windows_conventions() ? 253 : 255);
    run_result e = run({"e", folder, output});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(read(output_on_disk), message);
    std::vector<std::string> expected = {folder_on_disk, output_on_disk};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

}  // namespace
}  // namespace quorlin_test
