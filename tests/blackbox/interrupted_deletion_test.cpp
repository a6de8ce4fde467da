// A deletion rewrites the folder in its own file, so one that is killed
// leaves it half rewritten, with a journal beside it; a delivery agent may
// append to it before anything else runs. The next command, whatever it is,
// must first make the folder exactly the old or the new one followed by
// what was delivered, even when it is itself killed or hits a failing
// disk while doing so.
//
// The kills here land at every file operation in turn, through the fault
// library; crash_test.cpp kills at random moments on a larger folder.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "delivery.h"
#include "fault_library.h"
#include "folder_model.h"
#include "generated_folder.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

constexpr const char* folder_name = "mail.box";
constexpr const char* journal_name = "mail.box.quorlin-journal";
// A deletion that names nothing there: it takes the folder's locks, clears
// what an earlier run left, and changes nothing.
const std::vector<std::string> next_writer = {"d", folder_name, "999999!nothing.eml"};

std::string delivery(int n) {
    std::string subject = "delivered-" + std::to_string(n);
    return "From agent@example.org Mon Mar 15 09:15:02 2004\nFrom: agent\nSubject: " + subject +
           "\n\nbody of " + subject + "\n";
}

class InterruptedDeletion : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "the fault library preloads only into this machine's own build";
        }
        // Many copy blocks; two messages apart, so that the new
        // content goes back in two pieces.
        folder_ = generate_folder(1536 * 1024, 21);
        picked_ = {folder_.count() / 3, folder_.count() * 2 / 3};
        write("names",
              folder_.listed_name(picked_[0]) + "\n" + folder_.listed_name(picked_[1]) + "\n");
        args_ = {"d", folder_name, "@names"};
        old_ = folder_.bytes;
        new_ = folder_.without(picked_);
        mark_ = path("fault-fired").string();
    }

    bool fired() const { return fs::exists(mark_); }

    // Starts from the old folder and kills d just before the n-th call of
    // `at`; whether the kill came.
    bool kill_deletion(const std::string& at, int n) {
        write(folder_name, old_);
        fs::remove(mark_);
        run_result r = run(args_, stop_options("kill", at, n, mark_));
        if (!fired()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read(folder_name) == new_) << "d ran through, to the wrong folder";
            return false;
        }
        EXPECT_EQ(r.status, -1) << "killed, yet it exited: " << r.err;
        return true;
    }

    void deliver(std::string& delivered) {
        std::string text = delivery(deliveries_++);
        ASSERT_TRUE(deliver_as_agent(path(folder_name), text));
        delivered += text;
    }

    // After the command that put things right: the folder is the old or the
    // new one and then the deliveries, and once the next writer has run,
    // nothing is left beside it.
    void check_put_right(const std::string& delivered, bool may_be_new) {
        std::string now = read(folder_name);
        bool is_old = now == old_ + delivered, is_new = now == new_ + delivered;
        EXPECT_TRUE(is_old || (may_be_new && is_new))
            << "the folder has " << now.size() << " bytes; old " << old_.size() << ", new "
            << new_.size() << ", delivered " << delivered.size();
        came_back_old_ += is_old ? 1 : 0;
        came_back_new_ += is_new ? 1 : 0;
        EXPECT_EQ(run(next_writer).status, 1);
        EXPECT_TRUE(read(folder_name) == now) << "the next writer changed the folder";
        std::vector<std::string> left = entries();
        std::erase(left, "fault-fired");
        EXPECT_EQ(left, (std::vector<std::string>{folder_name, "names"}))
            << "a journal or a lock left behind";
    }

    generated_folder folder_;
    std::vector<std::size_t> picked_;
    std::vector<std::string> args_;
    std::string old_, new_, mark_;
    int deliveries_ = 0;
    int came_back_old_ = 0, came_back_new_ = 0;
};

TEST_F(InterruptedDeletion, KilledAtEveryFileOperationItComesBackOldOrNewWithTheDelivery) {
    int points = 0;
    for (int n = 1; n < 1000; ++n) {
        SCOPED_TRACE("d killed before file operation " + std::to_string(n));
        if (!kill_deletion("any", n)) {
            break;
        }
        ++points;
        std::string delivered;
        deliver(delivered);
        run_result listed = run({"l", folder_name});
        EXPECT_EQ(listed.status, 0) << listed.err;
        check_put_right(delivered, true);
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(came_back_new_, 0) << "no kill came late enough to leave the new folder";
    EXPECT_GT(came_back_old_, 0);
    std::cout << "[ kill sweep ] d killed at each of " << points
              << " file operations: " << came_back_old_ << " times the old folder came back, "
              << came_back_new_ << " times the new one, each with the delivery\n";
}

// Where the deletion was when it was killed: what the next command finds.
struct interruption {
    const char* what;
    const char* at;
    int n;
    bool may_be_new;  // the folder may come back new (only once it was cut)
};

const interruption interruptions[] = {
    {"the journal written but not yet complete", "pwrite", 2, false},
    {"the mark written, the new content not yet", "copy", 2, false},
    {"half of the new content written", "copy", 3, false},
    {"all of the new content written, not yet cut", "ftruncate", 1, false},
};

TEST_F(InterruptedDeletion, TheCommandPuttingItRightKilledAtEveryFileOperation) {
    int points = 0;
    for (const interruption& where : interruptions) {
        SCOPED_TRACE(where.what);
        for (int n = 1; n < 1000; ++n) {
            SCOPED_TRACE("the next command killed before file operation " + std::to_string(n));
            ASSERT_TRUE(kill_deletion(where.at, where.n)) << "d did not get that far";
            std::string delivered;
            deliver(delivered);
            fs::remove(mark_);
            run_result r = run({"l", folder_name}, stop_options("kill", "any", n, mark_));
            bool killed = fired();
            if (killed) {
                ++points;
                EXPECT_EQ(r.status, -1);
                deliver(delivered);
                r = run({"l", folder_name});
            }
            EXPECT_EQ(r.status, 0) << r.err;
            check_put_right(delivered, where.may_be_new);
            if (HasFailure() || !killed) {
                break;
            }
        }
        if (HasFailure()) {
            return;
        }
    }
    std::cout << "[ kill sweep ] the command after a killed d killed at each of " << points
              << " file operations: the folder came back whole each time\n";
}

// Whatever command comes next puts the folder right first and then does its
// own work on the old folder and the delivery: `a` too, which holds the
// folder open for appending, and must still put the old bytes back where
// they were rather than after the end.
TEST_F(InterruptedDeletion, EachCommandPutsItRightBeforeItsOwnWork) {
    const std::size_t first = 0;  // extracted by e, deleted by d; not one of d's picks
    const std::string added = delivery(1000);
    write("added.eml", added);
    const std::string extracted = folder_.entry_file_name(first);
    struct next_command {
        std::vector<std::string> args;
        // The folder after it, from the old folder with the delivery.
        std::string (*after)(const generated_folder& folder, const std::string& delivered,
                             const std::string& added);
    };
    const next_command commands[] = {
        {{"l", folder_name}, [](auto& g, auto& delivered, auto&) { return g.bytes + delivered; }},
        {{"v", folder_name}, [](auto& g, auto& delivered, auto&) { return g.bytes + delivered; }},
        {{"e", folder_name, folder_.listed_name(first)},
         [](auto& g, auto& delivered, auto&) { return g.bytes + delivered; }},
        {{"d", folder_name, folder_.listed_name(first)},
         [](auto& g, auto& delivered, auto&) { return g.without(0) + delivered; }},
        {{"a", folder_name, "added.eml"},
         [](auto& g, auto& delivered, auto& added) {
             std::string before = g.bytes + delivered;
             return before + separating_line_ends(before, added_line_end()) + added;
         }},
    };
    for (const interruption& where : interruptions) {
        SCOPED_TRACE(where.what);
        for (const next_command& command : commands) {
            SCOPED_TRACE(command.args[0]);
            ASSERT_TRUE(kill_deletion(where.at, where.n)) << "d did not get that far";
            fs::remove(mark_);
            std::string delivered;
            deliver(delivered);
            run_result r = run(command.args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read(folder_name) == command.after(folder_, delivered, added))
                << "the folder has " << read(folder_name).size() << " bytes; old " << old_.size()
                << ", delivered " << delivered.size();
            if (command.args[0] == "e") {
                EXPECT_TRUE(read(extracted) == folder_.message(first));
                fs::remove(path(extracted));
            }
            EXPECT_EQ(entries(), (std::vector<std::string>{"added.eml", folder_name, "names"}))
                << "a journal or a lock left behind";
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A delivery agent that finds the dead run's dot-lock may take it over at
// once (dovecot does, seeing its process gone) and rewrite the folder: add
// a header line to a message, moving everything after it. The journal's
// old bytes no longer fit that folder, and writing them back would lose or
// double mail. Every command refuses with one line instead, and changes
// nothing, until the journal is removed.
TEST_F(InterruptedDeletion, AFolderAnotherProgramRewroteSinceIsLeftAlone) {
    struct rewrite {
        const char* what;
        std::size_t message;  // which message gains the header line
    };
    const std::size_t last = folder_.count() - 1;
    const rewrite rewrites[] = {
        {"a header line added to the first message, before the mark", 0},
        {"a header line added to the last message, after the mark", last},
    };
    for (const interruption& where : interruptions) {
        if (std::string(where.at) == "pwrite") {
            continue;  // the folder was not touched then: nothing to keep
        }
        for (const rewrite& change : rewrites) {
            SCOPED_TRACE(std::string(where.what) + "; " + change.what);
            ASSERT_TRUE(kill_deletion(where.at, where.n)) << "d did not get that far";
            fs::remove(mark_);
            // After the separator line of the message. The killed run left
            // the folder its old length, so the last message is where it was.
            std::string folder = read(folder_name);
            ASSERT_EQ(folder.size(), old_.size());
            std::size_t message_start =
                change.message == 0 ? 0 : old_.size() - folder_.message(change.message).size();
            std::size_t at = folder.find('\n', message_start) + 1;
            folder.insert(at, "X-UID: 1\n");
            write(folder_name, folder);
            const std::string journal = read(journal_name);
            for (const char* command : {"l", "d"}) {
                run_result r = command == std::string("l")
                                   ? run({"l", folder_name})
                                   : run({"d", folder_name, folder_.listed_name(0)});
                EXPECT_EQ(r.status, 1) << command;
                EXPECT_EQ(r.out, "");
                EXPECT_TRUE(r.err.find("another program has rewritten the folder since") !=
                                std::string::npos &&
                            r.err.ends_with(journal_name +
                                            std::string(" (remove it to go on with the folder "
                                                        "as it is)\n")))
                    << r.err;
                EXPECT_TRUE(read(folder_name) == folder) << command << " changed the folder";
                EXPECT_TRUE(read(journal_name) == journal) << command << " changed the journal";
            }
            fs::remove(path(journal_name));
            fs::remove(path(std::string(folder_name) + ".lock"));
            EXPECT_EQ(run({"l", folder_name}).status, 0) << "the journal removed, l lists again";
            if (HasFailure()) {
                return;
            }
        }
    }
}

// The command that puts the folder right meets a failing disk at every file
// operation in turn: it fails with one line, or puts it right; either way
// the command after it finds the folder old, with the delivery.
TEST_F(InterruptedDeletion, PuttingItRightIsAllOrNothingAtEveryFault) {
    struct fault_case {
        const char* op;
        int error;
    };
    const fault_case faults[] = {
        {"open", EIO},     {"pread", EIO}, {"pwrite", EIO},    {"pwrite", ENOSPC}, {"copy", EIO},
        {"copy", EXDEV},   {"fsync", EIO}, {"unlink", EIO},    {"close", EIO},     {"link", EIO},
        {"write", ENOSPC}, {"fcntl", EIO}, {"ftruncate", EIO}, {"mmap", EIO},
    };
    // The state a kill leaves with all of the new content written: the
    // folder as it was then, and the journal beside it.
    ASSERT_TRUE(kill_deletion("ftruncate", 1));
    std::string delivered;
    deliver(delivered);
    const std::string left_folder = read(folder_name), left_journal = read(journal_name);
    ASSERT_NE(left_folder, old_ + delivered) << "the kill came before anything changed";
    int points = 0;
    for (const fault_case& fault : faults) {
        for (int n = 1; n < 1000; ++n) {
            SCOPED_TRACE(std::string(fault.op) + " fails with errno " +
                         std::to_string(fault.error) + " at call " + std::to_string(n));
            write(folder_name, left_folder);
            write(journal_name, left_journal);
            fs::remove(mark_);
            run_result r = run({"l", folder_name}, fault_options(fault.op, n, fault.error, mark_));
            if (!fired()) {
                EXPECT_EQ(r.status, 0) << r.err;
                check_put_right(delivered, false);
                break;
            }
            ++points;
            if (r.status != 0) {
                EXPECT_EQ(r.status, 1);
                // Only a folder that cannot be opened brings the usage text.
                EXPECT_TRUE(r.out.empty() ||
                            (std::string(fault.op) == "open" && r.out == console_text(usage_text)))
                    << r.out.substr(0, 200);
                const std::string reason = std::string(": ") + std::strerror(fault.error) + "\n";
                EXPECT_TRUE(r.err.starts_with("quorlin: ") && r.err.ends_with(reason) &&
                            r.err.find('\n') == r.err.size() - 1)
                    << "not one line with the error: " << r.err;
                r = run({"l", folder_name});
                EXPECT_EQ(r.status, 0) << r.err;
            }
            check_put_right(delivered, false);
            if (HasFailure()) {
                return;
            }
        }
    }
    std::cout << "[ fault sweep ] putting a killed d right: " << points
              << " fault points exercised, the folder old and whole after each\n";
}

// A journal that does not belong to the folder any more (the folder was
// replaced by another file since) is not applied: the command fails with
// one line that says where the old bytes are, and changes nothing.
TEST_F(InterruptedDeletion, AJournalOfAReplacedFolderIsRefusedAndKept) {
    ASSERT_TRUE(kill_deletion("ftruncate", 1));
    const std::string left_folder = read(folder_name), left_journal = read(journal_name);
    // Replaced by a copy: another file under the same name (the old one
    // kept aside, so that the copy cannot take over its inode number).
    fs::rename(path(folder_name), path("aside"));
    write(folder_name, left_folder);
    for (const char* command : {"l", "d"}) {
        SCOPED_TRACE(command);
        run_result r =
            run(command[0] == 'l' ? std::vector<std::string>{"l", folder_name} : next_writer);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
        EXPECT_TRUE(r.err.starts_with("quorlin: mail.box: ") &&
                    r.err.ends_with(journal_name + std::string("\n")) &&
                    r.err.find('\n') == r.err.size() - 1)
            << r.err;
        EXPECT_TRUE(read(folder_name) == left_folder);
        EXPECT_TRUE(read(journal_name) == left_journal);
    }
}

// A program that takes no lock appends while d rewrites: cutting the folder
// would take its mail too, so d puts the folder back and says so.
TEST_F(InterruptedDeletion, MailAppendedWithoutTheLocksMakesTheDeletionGiveWay) {
    write(folder_name, old_);
    // The fifth sync is the folder's, once the new content is in.
    started_tool started = start_tool(args_, dir_, stop_options("pause", "fsync", 5, mark_));
    for (int i = 0; i < 500 && !fired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool paused = fired();
    std::string appended = delivery(0);
    {
        std::ofstream out(path(folder_name), std::ios::binary | std::ios::app);
        out << appended;
    }
    ::kill(started.pid, SIGCONT);
    run_result r = finish_tool(started);
    ASSERT_TRUE(paused) << "d never got that far: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quorlin: mail.box: folder changed while being rewritten, by a program that took no "
              "lock; it is as it was\n");
    EXPECT_TRUE(read(folder_name) == old_ + appended);
    fs::remove(mark_);
    EXPECT_EQ(entries(), (std::vector<std::string>{folder_name, "names"}));
}

}  // namespace
}  // namespace quorlin_test
