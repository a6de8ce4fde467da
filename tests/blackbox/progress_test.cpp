// The progress line of d, e and a: on a terminal, once a command has worked
// for about a second, one line on standard error that is redrawn in place
// and cleared at the end; nowhere else, and never in what the command
// writes. The fault library makes each file operation slow, as on a slow
// disk, so that a small folder takes seconds.
#include <chrono>
#include <string>
#include <vector>

#include "fault_library.h"
#include "folder_model.h"
#include "generated_folder.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

constexpr const char* folder_name = "mail.box";

struct progress_case {
    const char* what;
    std::vector<std::string> args;
    bool terminal;
    int slowness_ms;  // added to every read, mapping and copy
    bool shows_progress;
};

// What a terminal shows on the line once it has been given `err`: each CR
// goes back to the line's start, and what follows overwrites.
std::string screen_after(const std::string& err) {
    std::string screen;
    std::size_t column = 0;
    for (char c : err) {
        if (c == '\r') {
            column = 0;
        } else if (column < screen.size()) {
            screen[column++] = c;
        } else {
            screen += c;
            ++column;
        }
    }
    return screen;
}

// Whether `text` starts with digits, then `after`; moves past both.
bool take_number(std::string_view& text, std::string_view after) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || !text.substr(digits).starts_with(after)) {
        return false;
    }
    text.remove_prefix(digits + after.size());
    return true;
}

// "quorlin: STEP mail.box", then nothing or ": N% (D.D of T.T MiB)", then
// blanks over what a longer line before it left.
bool has_progress_shape(std::string_view line) {
    std::size_t end = line.find_last_not_of(' ');
    line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    bool step = false;
    for (std::string_view what :
         {"reading", "copying", "backing up", "rewriting", "syncing", "adding to"}) {
        std::string head = "quorlin: " + std::string(what) + " mail.box";
        if (line.starts_with(head)) {
            line.remove_prefix(head.size());
            step = true;
            break;
        }
    }
    if (!step || line.empty()) {
        return step;
    }
    if (!line.starts_with(": ")) {
        return false;
    }
    line.remove_prefix(2);
    return take_number(line, "% (") && take_number(line, ".") && take_number(line, " of ") &&
           take_number(line, ".") && take_number(line, " MiB)") && line.empty();
}

// The lines drawn, one per carriage return: what stands between one CR and
// the next.
std::vector<std::string> drawn_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t cr = err.find('\r', at);
        if (cr == std::string::npos) {
            lines.push_back(err.substr(at));
            break;
        }
        if (cr > at) {
            lines.push_back(err.substr(at, cr - at));
        }
        at = cr + 1;
    }
    return lines;
}

class Progress : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "the fault library preloads only into this machine's own build";
        }
    }
};

TEST_F(Progress, OnATerminalAfterASecondRedrawnInPlaceAndCleared) {
    // Three windows of folder; a message near its end, so that e reads all.
    const generated_folder folder = generate_folder(3 * tool_window_size(), 11);
    const std::size_t k = folder.count() - 2;
    const std::string entry = folder.entry_file_name(k);
    const std::string message = generate_folder(200 * 1024, 12).bytes;
    const std::vector<progress_case> cases = {
        {"d, slow", {"d", folder_name, entry}, true, 500, true},
        {"e, slow", {"e", folder_name, entry}, true, 500, true},
        {"a, slow", {"a", folder_name, "message.eml"}, true, 500, true},
        // Not a terminal: nothing, however long it takes.
        {"d, slow, to a file", {"d", folder_name, entry}, false, 500, false},
        {"e, slow, to a file", {"e", folder_name, entry}, false, 500, false},
        // Done within the first second: nothing either.
        {"d, quick", {"d", folder_name, entry}, true, 0, false},
    };
    for (const progress_case& c : cases) {
        SCOPED_TRACE(c.what);
        write(folder_name, folder.bytes);
        write("message.eml", message);
        fs::remove(path(entry));
        run_options options = fault_options("slow", c.slowness_ms, 0);
        options.stderr_terminal = c.terminal;
        auto started = std::chrono::steady_clock::now();
        run_result r = run(c.args, options);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // What the command writes is untouched by the line.
        if (c.args[0] == "d") {
            EXPECT_EQ(read(folder_name), folder.without(k));
        } else if (c.args[0] == "e") {
            EXPECT_EQ(read(entry), folder.message(k));
        } else {
            EXPECT_EQ(
                read(folder_name),
                folder.bytes + separating_line_ends(folder.bytes, added_line_end()) + message);
        }
        if (!c.shows_progress) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        ASSERT_GT(seconds, 1.5) << "too fast to show progress: slow the operations down more";
        std::vector<std::string> lines = drawn_lines(r.err);
        // At least one figure, then blanks over the last one, and the cursor
        // back at the start: nothing is left on the screen.
        ASSERT_GE(lines.size(), 2U) << r.err;
        EXPECT_EQ(r.err.back(), '\r');
        EXPECT_EQ(screen_after(r.err).find_first_not_of(' '), std::string::npos) << r.err;
        bool percentage = false;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(has_progress_shape(lines[i])) << lines[i];
            percentage = percentage || lines[i].find('%') != std::string::npos;
        }
        EXPECT_TRUE(percentage) << r.err;
        // At most ten a second, after the first second.
        EXPECT_LE(static_cast<double>(lines.size() - 1), 10 * (seconds - 1) + 1) << r.err;
    }
}

}  // namespace
}  // namespace quorlin_test
