// Every shape of the command line: usage text, the x refusal and exit
// statuses.
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// Runs the tool with argument lists of many shapes and checks its standard output, exit status and
// standard error for each. A command that is not a known single letter, or a known letter given
// too few arguments, gets the usage text with status 0. x and X are refused with status 1 before
// any folder is opened. A missing folder gives the usage text, status 1 and one error line, and
// arguments longer than 255 characters are cut to that length.
const std::string sample = "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n";
const std::string sample_listing = "A/1!S.eml\n<Mar><15><2004><09:15:02> 2\n";
const std::string refusal = "Extract with full pathname are not support";

// One table row; its expected output goes through console_text only when it is compared.
struct command_case {
    const char* what;
    std::vector<std::string> args;
    std::string out;  // before the console convention
    int status;
};

class CommandLine : public tool_test {};

TEST_F(CommandLine, ShapesAndExitStatuses) {
    write("box", sample);
    const std::vector<command_case> cases = {
        {"no arguments", {}, usage_text, 0},
        {"only a command", {"l"}, usage_text, 0},
        {"a long command alone still gets usage", {"list"}, usage_text, 0},
        {"x alone", {"x"}, usage_text, 0},
        {"two-letter command", {"ll", "box"}, usage_text, 0},
        {"word command", {"list", "box"}, usage_text, 0},
        {"option-like command", {"--help", "x"}, usage_text, 0},
        {"empty command", {"", "box"}, usage_text, 0},
        {"word command with a file name", {"extract", "box", "1!S.eml"}, usage_text, 0},
        {"unknown letter", {"q", "box"}, usage_text, 0},
        {"digit", {"1", "box"}, usage_text, 0},
        {"punctuation", {"!", "box"}, usage_text, 0},
        {"high byte", {"\xE9", "box"}, usage_text, 0},
        {"x refused", {"x", "box"}, refusal, 1},
        {"X refused, folder never opened", {"X", "no-such-folder", "y"}, refusal, 1},
        {"e needs a file name", {"e", "box"}, usage_text, 0},
        {"D needs a file name", {"D", "box"}, usage_text, 0},
        {"a needs a file name", {"a", "box"}, usage_text, 0},
        {"l lists", {"l", "box"}, sample_listing, 0},
        {"L lists", {"L", "box"}, sample_listing, 0},
        {"extra arguments ignored", {"l", "box", "more", "and more"}, sample_listing, 0},
    };
    // Every case runs against the same box, and none may write anything to standard error.
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = run(c.args);
        EXPECT_EQ(r.out, console_text(c.out));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }
    // After all cases the folder is byte-for-byte unchanged and no other file exists, so no case
    // extracted, deleted or added anything.
    EXPECT_EQ(read("box"), sample);
    EXPECT_EQ(entries(), std::vector<std::string>{"box"});
}

TEST_F(CommandLine, MissingFolderGivesUsageAndOneErrorLine) {
    for (const char* letter : {"l", "e", "d"}) {
        SCOPED_TRACE(letter);
        run_result r = run({letter, "missing.box", "1!x.eml"});
        EXPECT_EQ(r.out, console_text(usage_text));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorlin: missing.box: No such file or directory\n");
        // The failed run creates neither the folder nor a file for the entry name.
        EXPECT_FALSE(exists("missing.box"));
        EXPECT_FALSE(exists("1!x.eml"));
    }
}

TEST_F(CommandLine, ArgumentsAreCutTo255Characters) {
    const std::string name255(255, 'n');
    write(name255, sample);
    write("box", sample);
    // Only the first 255 of these 300 characters are used, and they name the file written above,
    // so the listing succeeds.
    run_result r = run({"l", name255 + std::string(45, 'z')});
    EXPECT_EQ(r.out, console_text(sample_listing));
    EXPECT_EQ(r.status, 0);

    // The extracted file is named by the first 255 characters too.
    const std::string entry = "1!" + std::string(253, 'e');
    r = run({"e", "box", entry + "tail-that-is-cut"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(entry), sample);
}

}  // namespace
}  // namespace quorlin_test
