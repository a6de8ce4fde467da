// The locks that d and a share with delivery agents: the dot-lock
// FOLDER.lock, then the kernel's lock on the whole file. A lock another
// program holds is waited for, up to QUORLIN_LOCK_TIMEOUT seconds; one left
// by a process that is gone is taken over; neither lock is ever waited for
// while the other is held, so a program that takes them in the other order
// cannot deadlock with d. l, v and e take no dot-lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "fault_library.h"
#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string first = "From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n";
const std::string second = "From b@x Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: two\n\nbody\n";
const std::string added = "From c@x Mon Mar 15 09:15:02 2004\nFrom: C\nSubject: three\n\nbody\n";

std::string host_name() {
    std::array<char, 256> name{};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

// The number of a process that has ended.
long dead_pid() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

void set_age(const fs::path& file, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

bool still_running(const started_tool& started) {
    int status = 0;
    return ::waitpid(started.pid, &status, WNOHANG) == 0;
}

// Under Wine a process of this machine is no Windows process: the program
// takes a lock naming one for a lock left behind. Cases that name one run
// on Linux alone; the rest, and the kernel lock, which Wine takes as fcntl
// locks, run under Wine too.
constexpr const char* names_a_process_here =
    "lock files naming processes of this machine, which Wine's are not";

class Locking : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        write("box", first + second);
        write("msg", added);
    }
    run_options waiting(const char* seconds) {
        run_options options;
        options.environment = {std::string("QUORLIN_LOCK_TIMEOUT=") + seconds};
        return options;
    }
};

// Whether a lock file left by someone else is taken over at once, or held
// to be in use: then d waits its time, gives up with one line that names
// the lock, and leaves folder and lock file as they were.
TEST_F(Locking, ADotLockIsTakenOverOnlyWhenItsHolderIsGone) {
    struct lock_case {
        std::string what;
        std::string content;
        int age_seconds;
        bool taken_over;
        bool process_here;  // its holder is a process of this machine
    };
    const std::string here = host_name();
    const std::vector<lock_case> cases = {
        {"a process of this host that has ended", std::to_string(dead_pid()) + ":" + here, 0, true,
         true},
        {"a live process of this host", std::to_string(::getpid()) + ":" + here, 0, false, true},
        {"a process of another host", "4242:elsewhere.example.org", 0, false, false},
        {"an empty lock, as some agents make it", "", 30, false, false},
        {"a bare process number", std::to_string(dead_pid()), 30, false, false},
        {"any lock unchanged for longer than delivery agents hold one", "4242:elsewhere", 2000,
         true, false},
        // Taken over for its age alone, whatever its process is.
        {"a live process's, unchanged for that long", std::to_string(::getpid()) + ":" + here, 2000,
         true, false},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.process_here && under_wine()) {
            std::cout << "[ skipped  ] " << c.what << ": " << names_a_process_here << "\n";
            continue;
        }
        write("box", first + second);
        write("box.lock", c.content);
        set_age(path("box.lock"), c.age_seconds);
        run_result r = run({"d", "box", "6!two.eml"}, waiting("1"));
        if (c.taken_over) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read("box"), first);
            EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(
                r.err.starts_with("quorlin: box: gave up after 1 s: box.lock is held by ") &&
                r.err.find('\n') == r.err.size() - 1)
                << r.err;
            EXPECT_EQ(read("box"), first + second);
            EXPECT_EQ(read("box.lock"), c.content) << "someone else's lock was touched";
            EXPECT_EQ(entries(), (std::vector<std::string>{"box", "box.lock", "msg"}));
        }
    }
}

// mailutils rewrites a folder by moving the old file aside and renaming the
// new one into place, under its dot-lock: a reader that finds no folder
// while the dot-lock stands waits for it, and one without a dot-lock fails
// at once as before.
TEST_F(Locking, AReaderWaitsForAFolderMissingUnderItsDotLock) {
    const std::string held = under_wine() ? "4242:elsewhere.example.org"
                                          : std::to_string(::getpid()) + ":" + host_name();
    fs::rename(path("box"), path("box.aside"));
    write("box.lock", held);
    started_tool started = start_tool({"l", "box"}, dir_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(still_running(started)) << "did not wait for the folder";
    fs::rename(path("box.aside"), path("box"));
    fs::remove(path("box.lock"));
    run_result r = finish_tool(started);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_listing(r.out).size(), 2U) << r.out;

    fs::rename(path("box"), path("box.aside"));
    r = run({"l", "box"}, waiting("10"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorlin: box: No such file or directory\n");
}

TEST_F(Locking, WritersWaitForTheDotLockAndReadersIgnoreIt) {
    // In use: this test's own process, or under Wine another host's.
    const std::string held = under_wine() ? "4242:elsewhere.example.org"
                                          : std::to_string(::getpid()) + ":" + host_name();
    write("box.lock", held);
    EXPECT_EQ(run({"l", "box"}).status, 0) << "a reader waited for the dot-lock";
    EXPECT_EQ(run({"e", "box", "1!one.eml"}).status, 0);
    for (const char* command : {"d", "a"}) {
        SCOPED_TRACE(command);
        write("box.lock", held);
        started_tool started =
            start_tool({command, "box", command[0] == 'd' ? "6!two.eml" : "msg"}, dir_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(started)) << "did not wait for the dot-lock";
        EXPECT_EQ(read("box"), first + second);
        fs::remove(path("box.lock"));
        run_result r = finish_tool(started);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("box"),
                  command[0] == 'd'
                      ? first
                      : first + second + separating_line_ends(first + second, "\n") + added);
        write("box", first + second);
    }
}

// While d holds the folder, its dot-lock says who it is, as other programs
// read it: "PID:HOST".
TEST_F(Locking, TheDotLockNamesTheProcessAndHostThatHoldIt) {
    if (!native_tool()) {
        GTEST_SKIP() << "the fault library pauses only this machine's own build";
    }
    std::string mark = path("paused").string();
    started_tool started =
        start_tool({"d", "box", "6!two.eml"}, dir_, stop_options("pause", "ftruncate", 1, mark));
    for (int i = 0; i < 500 && !fs::exists(mark); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(mark)) << "d never got to cutting the folder";
    EXPECT_EQ(read("box.lock"), std::to_string(started.pid) + ":" + host_name());
    ::kill(started.pid, SIGCONT);
    run_result r = finish_tool(started);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), first);
    fs::remove(mark);
    EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
}

// Where the file system cannot make a file without a name (NFS), the
// dot-lock is made the way mail programs make it there: a file of a unique
// name, link(), and its link count. The lock holds the same, and nothing
// of the unique file is left.
TEST_F(Locking, WithoutUnnamedFilesTheDotLockIsLinkedFromAUniqueFile) {
    if (!native_tool()) {
        GTEST_SKIP() << "the fault library reaches only this machine's own build, and Windows "
                        "makes its lock files otherwise";
    }
    // The first file d opens is the unnamed one; the file system refuses it.
    std::string mark = path("refused").string();
    for (const char* command : {"d", "a"}) {
        SCOPED_TRACE(command);
        fs::remove(mark);
        run_result r = run({command, "box", command[0] == 'd' ? "6!two.eml" : "msg"},
                           fault_options("open", 1, EOPNOTSUPP, mark));
        EXPECT_TRUE(fs::exists(mark));
        fs::remove(mark);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read("box"),
                  command[0] == 'd' ? first : first + separating_line_ends(first, "\n") + added);
        EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
    }
}

// Another program holds the kernel lock: d gives up after its time with
// one line, and has let go of the dot-lock it took meanwhile.
TEST_F(Locking, AKernelLockHeldTooLongEndsTheWaitWithOneLine) {
    int fd = ::open(path("box").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLKW, &lock);
        ::pause();
        ::_exit(0);
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const char* command : {"d", "a"}) {
        SCOPED_TRACE(command);
        run_result r =
            run({command, "box", command[0] == 'd' ? "6!two.eml" : "msg"}, waiting("0.5"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "quorlin: box: gave up after 0.5 s: another program holds the folder locked\n");
        EXPECT_EQ(read("box"), first + second);
        EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A writer that takes the kernel lock first and then waits for the
// dot-lock, as dovecot does by default, while d takes them the other way
// round: had d kept its dot-lock while it waited for the kernel lock, each
// would wait for the other for ever.
TEST_F(Locking, AWriterTakingTheLocksInTheOtherOrderDoesNotDeadlock) {
    const std::string box = path("box").string(), box_lock = path("box.lock").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ready[0]);
        int fd = ::open(box.c_str(), O_RDWR | O_APPEND);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) {
            ::_exit(2);
        }
        (void)!::write(ready[1], "y", 1);
        // Until d has taken its dot-lock: then both wait for each other
        // unless d lets go.
        struct stat st {};
        for (int i = 0; i < 500 && ::stat(box_lock.c_str(), &st) != 0; ++i) {
            ::usleep(10000);
        }
        for (int i = 0; i < 2000; ++i) {
            int lock_fd = ::open(box_lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (lock_fd >= 0) {
                ::close(lock_fd);
                bool written =
                    ::write(fd, added.data(), added.size()) == static_cast<ssize_t>(added.size());
                ::unlink(box_lock.c_str());
                ::_exit(written ? 0 : 3);
            }
            ::usleep(5000);
        }
        ::_exit(4);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    run_result r = run({"d", "box", "6!two.eml"}, waiting("20"));
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other writer never got the dot-lock";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"), first + added);
    EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
}

}  // namespace
}  // namespace quorlin_test
