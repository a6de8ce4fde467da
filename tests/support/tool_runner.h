// Runs the program under test as a user would: arguments, files in a
// temporary folder, standard output, standard error and exit status.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorlin_test {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct run_options {
    // Extra environment entries, "NAME=value".
    std::vector<std::string> environment;
    // A file-size limit in bytes for the program (0: none); SIGXFSZ ignored.
    long long file_size_limit = 0;
    // An address-space limit in bytes for the program (0: none), to run it
    // out of memory.
    long long memory_limit = 0;
    // Standard error on a terminal (a pseudo-terminal the test reads) rather
    // than a file.
    bool stderr_terminal = false;
    // A program to start instead of the tool (its words), for the helpers
    // that other programs run and that start the tool themselves.
    std::vector<std::string> program;
    // A user name to run as (the test must be root): the program gets that
    // user's groups and ids, and HOME, XDG_STATE_HOME, USER and LOGNAME as
    // that user would have them. Empty: as the test runs.
    std::string user;
};

// True when the program under test follows Windows conventions (CR LF on
// standard output and in the line ends it adds).
bool windows_conventions();
// True when the program is this machine's own build, so that preloading a
// library into it works.
bool native_tool();
// True when the program runs under Wine (tests/run_under_wine.sh), which
// stands in for Windows but does not do everything Windows does.
bool under_wine();

// The tool built here, as a helper script finds it.
fs::path built_tool();

// Standard output as the program writes it: "\n" becomes the platform's
// console line end.
std::string console_text(std::string text);
// The line end the program adds itself.
std::string added_line_end();

run_result run_tool(const std::vector<std::string>& args, const fs::path& directory,
                    const run_options& options = {});

// The same in two steps, for programs that must run at the same time.
struct started_tool {
    int pid = -1;
    int terminal = -1;  // the pseudo-terminal's master side, when standard error is one
    fs::path out_path;
    fs::path err_path;
};
started_tool start_tool(const std::vector<std::string>& args, const fs::path& directory,
                        const run_options& options = {});
run_result finish_tool(const started_tool& started);

std::string read_file(const fs::path& path);
// Names of everything in a directory, sorted.
std::vector<std::string> entries_of(const fs::path& directory);
void write_file(const fs::path& path, const std::string& bytes);

// The folder of shared test mail beside the project; empty when absent,
// which fails the test where QUORLIN_CORPUS_REQUIRED=1 (as in CI).
fs::path corpus_directory();
std::vector<fs::path> corpus_files();

extern const char* const usage_text;

// A fresh folder per test, removed afterwards.
class tool_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fs::path path(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& bytes) { write_file(path(name), bytes); }
    std::string read(const std::string& name) const { return read_file(path(name)); }
    bool exists(const std::string& name) const { return fs::exists(path(name)); }
    run_result run(const std::vector<std::string>& args, const run_options& options = {}) {
        return run_tool(args, dir_, options);
    }
    // Names of everything in the test folder, sorted.
    std::vector<std::string> entries() const { return entries_of(dir_); }

    fs::path dir_;
};

}  // namespace quorlin_test
