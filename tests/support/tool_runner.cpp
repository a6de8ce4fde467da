/*
 * Starts the program under test in a given folder, with standard input from /dev/null, standard
 * output in a temporary file and standard error in another file or a pseudo-terminal, then
 * collects both and the exit status. start_tool builds every argument, environment entry and limit
 * in the parent before it forks. finish_tool must then be called once per started_tool to drain
 * the terminal, reap the child and delete the temporary files. run_tool chains the two and retries
 * one silent failure under an emulator, while the rest reads environment switches, converts line
 * ends for Windows conventions and gives each tool_test a fresh folder.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

extern "C" char** environ;

namespace quorlin_test {

const char* const usage_text =
    "Quorlin\n"
    "~~~~~~~\n"
    "v 1.0 beta\n"
    "\n"
    "Usage:\n"
    "\n"
    "\tList files in archive:     quorlin l <archive_name>\n"
    "\tExtract file from archive: quorlin e <archive_name> <file_name>\n"
    "\tDelete file from archive:  quorlin d <archive_name> <file_name>\n"
    "\tAdd file to archive:       quorlin a <archive_name> <file_name>\n";

namespace {

// QUORLIN_TEST_TOOL is split on whitespace, so a value such as "wine quorlin.exe" gives two words;
// quoting is not understood, so no word can hold a space.
std::vector<std::string> tool_command() {
    const char* configured = std::getenv("QUORLIN_TEST_TOOL");
    std::vector<std::string> words;
    if (configured == nullptr || *configured == '\0') {
        words.push_back(QUORLIN_DEFAULT_TOOL);
        return words;
    }
    std::istringstream in(configured);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// What the program needs to run as another user, looked up before fork.
struct user_switch {
    bool wanted = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

// Returns false when the lookup fails or the name is unknown, and then leaves user.wanted false.
bool look_up_user(const std::string& name, user_switch& user) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A fixed buffer: an entry that does not fit makes getpwnam_r fail, which then reads as no
    // such user.
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return false;
    }
    user.wanted = true;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    int count = 32;
    // getgrouplist returns -1 when the array is too small and may store the needed count in
    // wanted; the loop grows to that count, or doubles (32, then 64) when no larger count is
    // reported.
    for (;;) {
        user.groups.resize(static_cast<std::size_t>(count));
        int wanted = count;
        if (::getgrouplist(name.c_str(), entry.pw_gid, user.groups.data(), &wanted) >= 0) {
            user.groups.resize(static_cast<std::size_t>(wanted));
            break;
        }
        count = wanted > count ? wanted : count * 2;
    }
    // As a login sets them, with the state directory where it is by default,
    // so that nothing of the test's own user leaks into the run.
    std::string home = entry.pw_dir;
    user.environment = {"HOME=" + home, "XDG_STATE_HOME=" + home + "/.local/state", "USER=" + name,
                        "LOGNAME=" + name};
    return true;
}

}  // namespace

// Only the exact value "windows" counts; unset or anything else means POSIX conventions.
bool windows_conventions() {
    const char* platform = std::getenv("QUORLIN_TEST_PLATFORM");
    return platform != nullptr && std::string(platform) == "windows";
}

// The same test as tool_command's fallback, so this is true exactly when the built tool is run
// directly.
bool native_tool() {
    const char* configured = std::getenv("QUORLIN_TEST_TOOL");
    return configured == nullptr || *configured == '\0';
}

fs::path built_tool() {
    return QUORLIN_DEFAULT_TOOL;
}

bool under_wine() {
    return std::getenv("QUORLIN_WINE") != nullptr;
}

// Each LF gets a CR in front, so "a\nb\n" becomes "a\r\nb\r\n"; text that already holds CR LF
// would get a second CR.
std::string console_text(std::string text) {
    if (!windows_conventions()) {
        return text;
    }
    std::string converted;
    for (char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

std::string added_line_end() {
    return windows_conventions() ? "\r\n" : "\n";
}

started_tool start_tool(const std::vector<std::string>& args, const fs::path& directory,
                        const run_options& options) {
    // Shared by all threads, so two runs from one process in one folder never pick the same output
    // file names.
    static std::atomic<unsigned> counter{0};
    std::vector<std::string> words = options.program.empty() ? tool_command() : options.program;
    words.insert(words.end(), args.begin(), args.end());
    std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    started_tool started;
    started.out_path = directory / (".quorlin-test-stdout-" + suffix);
    started.err_path = directory / (".quorlin-test-stderr-" + suffix);

    // Everything the child needs is built before fork: other threads may be
    // starting programs at the same time.
    user_switch user;
    if (!options.user.empty() && !look_up_user(options.user, user)) {
        ADD_FAILURE() << "no user " << options.user;
        return started;
    }
    // The options' own entries win over the user's, and both over ours.
    std::vector<std::string> overrides = options.environment;
    // Entries match by the name before "=", so "HOME=/x" displaces any inherited or user HOME; an
    // entry without "=" is compared whole.
    auto given = [&overrides](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        return std::any_of(overrides.begin(), overrides.end(), [name](const std::string& e) {
            return std::string_view(e).substr(0, e.find('=')) == name;
        });
    };
    for (const std::string& entry : user.environment) {
        if (!given(entry)) {
            overrides.push_back(entry);
        }
    }
    std::vector<std::string> environment;
    // Inherited entries come first and the overrides last, with every inherited name that an
    // override also sets left out.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!given(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    std::vector<char*> argv, envp;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string dir = directory.string(), out = started.out_path.string(),
                err = started.err_path.string();
    struct rlimit limit {};
    // A limit of 0 is only set in the child when positive, so these zero values then go unused.
    limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    struct rlimit memory {};
    memory.rlim_cur = static_cast<rlim_t>(options.memory_limit);
    memory.rlim_max = static_cast<rlim_t>(options.memory_limit);

    // The terminal's other side stays open here until the child has it, so
    // that reading it cannot end before the child wrote.
    int terminal_side = -1;
    if (options.stderr_terminal) {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
        started.terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (started.terminal < 0 || ::grantpt(started.terminal) != 0 ||
            ::unlockpt(started.terminal) != 0 ||
            (terminal_side = ::open(::ptsname(started.terminal), O_RDWR | O_NOCTTY)) < 0) {
            ADD_FAILURE() << "no pseudo-terminal";
        }
        // Wide enough that no line the program writes wraps: a console
        // that wraps (Wine's) would break a long line in two.
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 1000;
        ::ioctl(started.terminal, TIOCSWINSZ, &size);
        ::fcntl(started.terminal, F_SETFD, FD_CLOEXEC);
    }

    // In the child, exit code 126 reports a setup failure and 127 a failed execve; argv[0] is used
    // as a path with no PATH search.
    started.pid = ::fork();
    if (started.pid == 0) {
        int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With a terminal, its slave side is standard error and no err file is created.
        int err_fd = terminal_side >= 0 ? terminal_side
                                        : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in_fd = ::open("/dev/null", O_RDONLY);
        if (::chdir(dir.c_str()) != 0 || out_fd < 0 || err_fd < 0 || in_fd < 0) {
            ::_exit(126);
        }
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // program.
        if (options.file_size_limit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit > 0) {
            ::setrlimit(RLIMIT_AS, &memory);
        }
        // Groups first: once the user id is given up, they cannot be set.
        if (user.wanted && (::setgroups(user.groups.size(), user.groups.data()) != 0 ||
                            ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Closed in the parent whether or not the fork worked; were it kept open, the read loop in
    // finish_tool would never see the slave side close.
    if (terminal_side >= 0) {
        ::close(terminal_side);
    }
    if (started.pid < 0) {
        ADD_FAILURE() << "could not start the program";
    }
    return started;
}

run_result finish_tool(const started_tool& started) {
    run_result result;
    if (started.terminal >= 0) {
        // Until the child's side closes (EIO), so that it never waits on a
        // full terminal.
        std::array<char, 4096> block;
        for (;;) {
            // An interrupted read is retried; end of file or any other error, EIO included, stops
            // reading.
            ssize_t n = ::read(started.terminal, block.data(), block.size());
            if (n > 0) {
                result.err.append(block.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(started.terminal);
    }
    int wait_status = 0;
    // A fork failure or failed wait returns status -1 and empty output, and the temporary files
    // are not removed here.
    if (started.pid < 0 || ::waitpid(started.pid, &wait_status, 0) != started.pid) {
        ADD_FAILURE() << "could not run the program";
        return result;
    }
    // A child ended by a signal leaves status at -1.
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    }
    result.out = read_file(started.out_path);
    // With a terminal, standard error was already gathered from it and no err file exists.
    if (started.terminal < 0) {
        result.err = read_file(started.err_path);
    }
    std::error_code ignored;
    fs::remove(started.out_path, ignored);
    fs::remove(started.err_path, ignored);
    return result;
}

run_result run_tool(const std::vector<std::string>& args, const fs::path& directory,
                    const run_options& options) {
    run_result result = finish_tool(start_tool(args, directory, options));
    // Every failure of the program says something on standard output or
    // standard error, so a silent 1 from a program under the emulator means
    // the emulator did not start it (seen once in many thousand starts).
    // Such a failure changes no file: start it once more, and say so.
    if (!native_tool() && result.status == 1 && result.out.empty() && result.err.empty()) {
        std::fprintf(stderr, "note: the emulator ended a start silently with 1; starting again\n");
        result = finish_tool(start_tool(args, directory, options));
    }
    return result;
}

// A missing file gives an empty string, because the stream then has nothing to copy.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE only returns from write_file; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(out.good()) << path;
}

fs::path corpus_directory() {
    fs::path dir = QUORLIN_CORPUS_DIR;
    std::error_code ignored;
    if (fs::is_directory(dir, ignored)) {
        return dir;
    }
    // CI has the corpus beside the checkout: there a test that would skip
    // for want of it fails instead, so that no run passes without it.
    const char* required = std::getenv("QUORLIN_CORPUS_REQUIRED");
    if (required != nullptr && std::string_view(required) == "1") {
        ADD_FAILURE() << "no corpus at " << dir.string() << ", and QUORLIN_CORPUS_REQUIRED=1";
    }
    return fs::path();
}

// Nothing is listed when the corpus folder is absent, so callers iterate over zero files.
std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    fs::path dir = corpus_directory();
    if (dir.empty()) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // README.md and hidden names are skipped, and sorting gives the same order on every run.
        if (entry.is_regular_file() && name != "README.md" && name[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The folder name joins the process id, a random number and the test's full name; "/" from
// parameterized names becomes "_" so the name stays one path component.
void tool_test::SetUp() {
    std::random_device random;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("quorlin-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(random()) + "-" + name);
    fs::create_directories(dir_);
}

void tool_test::TearDown() {
    std::error_code ignored;
    // Removal errors are ignored, which can leave the folder behind rather than fail the test.
    fs::remove_all(dir_, ignored);
}

// Hidden names are included here, unlike in corpus_files.
std::vector<std::string> entries_of(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorlin_test
