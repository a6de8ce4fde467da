// A folder name that is a symbolic link to nothing. Creating the folder
// through it would put mail where the link points, which may be anywhere, so
// every command refuses it with one line and makes nothing: no file at the
// target, no lock or recovery file beside the link or the target, nothing in
// the state directory. A command that waits for such a folder to appear
// would never end, so each run is given a bounded time.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string message = "From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n";
constexpr std::chrono::seconds time_bound{10};

// Everything below `directory`, marked by kind, so that a link turned into a
// file shows as well as a new file does.
std::vector<std::string> tree_of(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string name = entry.path().lexically_relative(directory).string();
        names.push_back(name + (entry.is_symlink() ? " (link)" : entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct bounded_run {
    run_result result;
    bool ended = false;  // by itself, within the bound
};

// Runs the program, and kills it if it has not ended within the bound.
bounded_run run_for_a_while(const std::vector<std::string>& args, const fs::path& directory,
                            const run_options& options) {
    started_tool started = start_tool(args, directory, options);
    bounded_run run;
    const auto deadline = std::chrono::steady_clock::now() + time_bound;
    while (started.pid > 0 && !run.ended && std::chrono::steady_clock::now() < deadline) {
        // Looked at, not collected: finish_tool collects it.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                0 &&
            info.si_pid == started.pid) {
            run.ended = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (started.pid > 0 && !run.ended) {
        ::kill(started.pid, SIGKILL);
    }
    run.result = finish_tool(started);
    return run;
}

struct link_case {
    const char* what;
    std::string folder;  // the name the commands are given
};

class DanglingLink : public tool_test {};

TEST_F(DanglingLink, EveryCommandRefusesItWithOneLineAndCreatesNothing) {
    if (!native_tool()) {
        GTEST_SKIP() << "a Linux symbolic link is not a Windows one: under the emulator the "
                        "Windows program sees through it, which says nothing about Windows";
    }
    // The targets lie in a directory of their own, which exists: a lock or a
    // folder could be made there.
    fs::create_directory(path("spool"));
    fs::create_symlink("spool/box", path("relative"));
    fs::create_symlink(path("spool/absolute.mbox"), path("absolute"));
    fs::create_symlink("relative", path("chain"));
    fs::create_directory(path("home"));
    write("msg.eml", message);
    run_options options;
    options.environment = {"HOME=" + path("home").string(),
                           "XDG_STATE_HOME=" + path("home/state").string()};
    const std::vector<std::string> before = tree_of(dir_);

    const std::vector<link_case> links = {
        {"a relative link", "relative"},
        {"an absolute link", "absolute"},
        {"a link to such a link", "chain"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"l"}, {"v"}, {"e", "1"}, {"d", "1"}, {"a", "msg.eml"},
    };
    for (const link_case& link : links) {
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(std::string(link.what) + ", " + args[0]);
            args.insert(args.begin() + 1, link.folder);
            bounded_run run = run_for_a_while(args, dir_, options);
            if (!run.ended) {
                ADD_FAILURE() << "still running after " << time_bound.count() << " s; killed";
            } else {
                EXPECT_EQ(run.result.status, 1);
                const std::string& err = run.result.err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                EXPECT_TRUE(err.ends_with('\n')) << err;
                const std::string prefix = "quorlin: " + link.folder + ": ";
                EXPECT_TRUE(err.starts_with(prefix) && err.size() > prefix.size() + 1) << err;
            }
            EXPECT_EQ(tree_of(dir_), before);
        }
    }
}

}  // namespace
}  // namespace quorlin_test
