// Several programs at once on one folder: additions, deletions, listings and
// a delivery agent that appends under the same lock. Nothing may be lost,
// doubled or interleaved.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "delivery.h"
#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// A distinct message; its size varies so that appends take several writes.
std::string make_message(const std::string& id, std::size_t body_lines) {
    std::string text = "From " + id + "@example.org Mon Mar 15 09:15:02 2004\nFrom: " + id +
                       "\nSubject: " + id + "\n\n";
    for (std::size_t i = 0; i < body_lines; ++i) {
        text += id + " body line " + std::to_string(i) + " " + std::string(i % 90, '.') + "\n";
    }
    return text;
}

// Holds an fcntl lock on a file from another process, so the program under
// test has to wait for it.
class lock_holder {
  public:
    lock_holder(const std::filesystem::path& file, bool exclusive) {
        int ready[2], release[2];
        // Close-on-exec, so that programs started later do not hold the
        // pipes open.
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(file.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
            lock.l_whence = SEEK_SET;
            char byte = ::fcntl(fd, F_SETLKW, &lock) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        ::close(ready[0]);
        release_fd_ = release[1];
    }
    ~lock_holder() { release(); }
    void release() {
        if (pid_ > 0) {
            ::close(release_fd_);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    int pid_ = -1;
    int release_fd_ = -1;
};

bool still_running(const started_tool& started) {
    int status = 0;
    return ::waitpid(started.pid, &status, WNOHANG) == 0;
}

// Wine's LockFileEx takes and honours fcntl locks, so these run against the
// Windows build under Wine too.
class Concurrency : public tool_test {};

TEST_F(Concurrency, WritersWaitForTheLockThenSucceed) {
    const std::string first = make_message("first", 3), second = make_message("second", 3);
    write("box", first + second);
    write("msg", make_message("added", 2));
    for (const char* command : {"d", "a"}) {
        SCOPED_TRACE(command);
        write("box", first + second);
        lock_holder holder(path("box"), true);
        started_tool started =
            start_tool({command, "box", command[0] == 'd' ? "1!x" : "msg"}, dir_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(started)) << "did not wait for the lock";
        EXPECT_EQ(read("box"), first + second);
        holder.release();
        run_result r = finish_tool(started);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            read("box"),
            command[0] == 'd'
                ? second
                : first + second + separating_line_ends(second, added_line_end()) + read("msg"));
    }
    // Readers wait for a writer's lock, but not for each other.
    write("box", first + second);
    {
        lock_holder holder(path("box"), false);
        EXPECT_EQ(run({"l", "box"}).status, 0);
    }
    lock_holder holder(path("box"), true);
    started_tool listing = start_tool({"l", "box"}, dir_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(still_running(listing)) << "listed a folder that a writer holds";
    holder.release();
    EXPECT_EQ(finish_tool(listing).out,
              console_text("first/1!first.eml\n<Mar><15><2004><09:15:02> 2\n"
                           "second/8!second.eml\n<Mar><15><2004><09:15:02> 2\n"));
}

TEST_F(Concurrency, AdditionLandsInTheFileThatReplacedTheFolder) {
    const std::string old_folder = make_message("old", 2);
    const std::string new_folder = make_message("new", 2);
    write("box", old_folder);
    write("msg", make_message("added", 2));
    started_tool started;
    {
        lock_holder holder(path("box"), true);
        started = start_tool({"a", "box", "msg"}, dir_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(started));
        // What a deletion does while the addition waits: a new file takes
        // the folder's name, then the old file's lock is let go.
        write("box.new", new_folder);
        std::filesystem::rename(path("box.new"), path("box"));
    }
    run_result r = finish_tool(started);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("box"),
              new_folder + separating_line_ends(new_folder, added_line_end()) + read("msg"));
}

TEST_F(Concurrency, AnAdditionThatFailsLeavesNoFolderWhereTheFolderWentWhileItWaited) {
    // A deletion and an addition both wait for the lock. The folder is
    // removed meanwhile; the deletion then fails, and the addition makes a
    // new folder, which it must know it made: its message file holds no
    // message, so it fails too, and takes the new, empty folder away.
    write("box", make_message("old", 2));
    write("note.txt", "hello\n");
    started_tool d, a;
    {
        lock_holder holder(path("box"), true);
        d = start_tool({"d", "box", "1!x"}, dir_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        a = start_tool({"a", "box", "note.txt"}, dir_);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(d));
        EXPECT_TRUE(still_running(a));
        std::filesystem::remove(path("box"));
    }
    run_result deleted = finish_tool(d);
    run_result added = finish_tool(a);
    EXPECT_EQ(deleted.status, 1);
    EXPECT_EQ(added.status, 1);
    EXPECT_NE(added.err.find("note.txt"), std::string::npos) << added.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"note.txt"}));
}

TEST_F(Concurrency, DeletionAndAdditionRacingBothHappen) {
    const std::string first = make_message("first", 50), second = make_message("second", 50);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        write("box", first + second);
        write("msg", make_message("added", 400));
        started_tool d, a;
        {
            lock_holder holder(path("box"), true);
            d = start_tool({"d", "box", "1!x"}, dir_);
            a = start_tool({"a", "box", "msg"}, dir_);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(finish_tool(d).status, 0);
        EXPECT_EQ(finish_tool(a).status, 0);
        // Whichever went first, the deleted message is gone and the added
        // one is there exactly once.
        EXPECT_EQ(read("box"),
                  second + separating_line_ends(second, added_line_end()) + read("msg"));
        EXPECT_EQ(entries(), (std::vector<std::string>{"box", "msg"}));
    }
}

// Splits a folder at its separator lines; each piece is one message and the
// blank lines that follow it.
std::vector<std::string> split_messages(const std::string& folder, std::string& before) {
    std::vector<numbered_message> messages = numbered_messages(folder);
    before = folder.substr(0, messages.empty() ? folder.size() : messages.front().start);
    std::vector<std::string> pieces;
    for (const numbered_message& m : messages) {
        pieces.push_back(message_bytes(folder, m));
    }
    return pieces;
}

std::string without_trailing_blank_lines(std::string text) {
    while (text.size() >= 2 && text.ends_with("\n\n")) {
        text.pop_back();
    }
    return text;
}

TEST_F(Concurrency, StressAddersDeletersAndADeliveryAgent) {
    if (!native_tool()) {
        GTEST_SKIP() << "reads folder and listing as LF text; the cases above cover Wine";
    }
    constexpr int adders = 4, per_adder = 50, deleters = 2, deletions_each = 30, deliveries = 40;
    std::map<std::string, std::string> sent;  // id -> message, of every success
    std::mutex mutex;
    std::atomic<int> deletions_done{0}, refusals{0}, failures{0};
    std::vector<std::thread> threads;
    write("box", "");

    for (int w = 0; w < adders; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < per_adder; ++i) {
                std::string id = "add-" + std::to_string(w) + "-" + std::to_string(i);
                std::string message = make_message(id, static_cast<std::size_t>(i * 7 % 60));
                std::string file = id + ".eml";
                write_file(path(file), message);
                run_result r = run_tool({"a", "box", file}, dir_);
                std::filesystem::remove(path(file));
                std::lock_guard<std::mutex> guard(mutex);
                if (r.status == 0) {
                    sent[id] = message;
                } else {
                    ++failures;
                    ADD_FAILURE() << id << ": " << r.err;
                }
            }
        });
    }
    for (int d = 0; d < deleters; ++d) {
        threads.emplace_back([&] {
            for (int i = 0; i < deletions_each; ++i) {
                run_result listing = run_tool({"l", "box"}, dir_);
                if (listing.status != 0) {
                    ++failures;
                    ADD_FAILURE() << listing.err;
                    continue;
                }
                if (listing.out.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                // The first entry as listed; another deleter may take it
                // first, and then the name no longer names the message at
                // its line, which must be refused rather than deleted.
                std::vector<listed_entry> listed = parse_listing(listing.out);
                run_result r = run_tool({"d", "box", listed.front().file_name}, dir_);
                if (r.status == 0) {
                    ++deletions_done;
                } else if (r.status == 1 &&
                           (r.err.ends_with("; list the folder again\n") ||
                            r.err.find(": no message starts at line ") != std::string::npos)) {
                    ++refusals;
                } else {
                    ++failures;
                    ADD_FAILURE() << r.err;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < deliveries; ++i) {
            std::string id = "agent-" + std::to_string(i);
            std::string message = make_message(id, static_cast<std::size_t>(i % 30)) + "\n";
            bool ok = deliver_as_agent(path("box"), message);
            std::lock_guard<std::mutex> guard(mutex);
            if (ok) {
                sent[id] = message;
            } else {
                ADD_FAILURE() << "delivery failed";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    ASSERT_EQ(failures.load(), 0);

    // Every line of the folder belongs to one whole message, byte for byte.
    std::string folder = read("box"), before;
    std::vector<std::string> pieces = split_messages(folder, before);
    EXPECT_EQ(before.find_first_not_of('\n'), std::string::npos)
        << "stray bytes before the first message";
    std::set<std::string> present;
    for (const std::string& piece : pieces) {
        std::string id = piece.substr(5, piece.find('@') - 5);
        ASSERT_TRUE(sent.count(id)) << "unknown or torn message: " << piece.substr(0, 200);
        EXPECT_EQ(without_trailing_blank_lines(piece), without_trailing_blank_lines(sent[id]))
            << id;
        EXPECT_TRUE(present.insert(id).second) << id << " appears twice";
    }
    // Deletions take the first message, and each writer appends in order, so
    // what each writer lost is a prefix of what it wrote.
    for (int w = 0; w < adders; ++w) {
        bool seen_present = false;
        for (int i = 0; i < per_adder; ++i) {
            bool here = present.count("add-" + std::to_string(w) + "-" + std::to_string(i)) > 0;
            EXPECT_FALSE(seen_present && !here)
                << "add-" << w << "-" << i << " lost after a later one stayed";
            seen_present = seen_present || here;
        }
    }
    std::size_t missing = sent.size() - present.size();
    EXPECT_LE(missing, static_cast<std::size_t>(deletions_done.load()));
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(adders * per_adder + deliveries));

    // The listing agrees: one entry per message, in the same order.
    run_result listing = run({"l", "box"});
    std::vector<listed_entry> listed = parse_listing(listing.out);
    ASSERT_EQ(listed.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(listed[i].sender, pieces[i].substr(5, pieces[i].find('@') - 5));
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"box"});
    std::cout << "[ stress   ] " << sent.size() << " messages sent, " << deletions_done.load()
              << " deletions, " << refusals.load() << " stale names refused, " << present.size()
              << " left\n";
}

}  // namespace
}  // namespace quorlin_test
