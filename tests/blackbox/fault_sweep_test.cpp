// Makes one file operation of d, a and e fail, at its first call, then its
// second, and so on until the command runs through without the fault firing.
// After every run either the command succeeded with exactly the right result,
// or it failed with status 1 and one line on standard error naming a file and
// the injected error, leaving the folder byte-identical. Once the next
// command that changes the folder has run, no file is left that was not
// there before (a journal or a lock whose removal failed is that command's
// to clear). Where the outcome is fixed, it is checked too: see
// expected_outcome.
//
// And the writing commands under a file-size limit, where a write is first
// cut short by the kernel and only the next one fails.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_library.h"
#include "folder_model.h"
#include "generated_folder.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

struct fault_case {
    const char* op;
    int error;
};

// EIO everywhere; ENOSPC as a full disk, wherever a disk can report it;
// EINTR where the tool must retry; EXDEV makes the in-kernel copy fall back
// to plain blocks; ENOMEM where a mapping finds no room.
constexpr fault_case fault_cases[] = {
    {"read", EIO},  {"read", EINTR},   {"write", EIO},  {"write", ENOSPC},  {"write", EINTR},
    {"pread", EIO}, {"pread", EINTR},  {"pwrite", EIO}, {"pwrite", ENOSPC}, {"pwrite", EINTR},
    {"fsync", EIO}, {"fsync", ENOSPC}, {"close", EIO},  {"close", ENOSPC},  {"ftruncate", EIO},
    {"copy", EIO},  {"copy", ENOSPC},  {"copy", EXDEV}, {"open", EIO},      {"open", ENOSPC},
    {"mmap", EIO},  {"mmap", ENOMEM},  {"link", EIO},   {"unlink", EIO},    {"fcntl", EIO},
    {"mkdir", EIO},
};

constexpr const char* folder_name = "mail.box";
constexpr const char* mark_name = "fault-fired";

struct sweep_plan {
    std::vector<std::string> args;
    std::string folder_after;  // the folder once the command succeeded
    // e's output files and what each holds after success; none for d and a.
    std::vector<std::pair<std::string, std::string>> outputs;
    // Each must fire at its first call, and there fail the command.
    std::set<std::string> ops_used;
    // Each must fail the command at its last call (where the folder itself
    // is closed after files that were only read).
    std::set<std::string> last_call_fails;
    // Files beside the folder before and after every run (a's message file).
    std::vector<std::string> other_files;
    // The files a failure's error line may name.
    std::vector<std::string> named_in_errors;
    // Run after each faulted run, without faults, before the files are
    // counted: the next command that takes the folder's locks.
    std::vector<std::string> next_command;
};

// A deletion that names nothing there: it takes the folder's locks, clears
// what an earlier run left, and changes nothing.
const std::vector<std::string> next_writer = {"d", "mail.box", "999999!nothing.eml"};

enum class outcome { success, failure, either };

// An interrupted call is made again, and a first in-kernel copy that cannot
// be done goes by blocks instead: both succeed. A failed first call of an
// operation the command uses fails it. Later calls may come after the
// result is in place (closing what was only read, syncing the folder's
// directory), where either outcome passes as long as it is exactly right.
outcome expected_outcome(const sweep_plan& plan, const fault_case& fault, int n) {
    if (fault.error == EINTR || (fault.error == EXDEV && n == 1)) {
        return outcome::success;
    }
    if (n == 1 && plan.ops_used.count(fault.op) != 0) {
        return outcome::failure;
    }
    return outcome::either;
}

class FaultSweep : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "the fault library preloads only into this machine's own build";
        }
        // Several writer blocks (64 KiB); the tests of the scanner's windows
        // make a folder of their own.
        folder_ = generate_folder(1536 * 1024, 8);
        write(folder_name, folder_.bytes);
    }

    // What the test folder must hold after a run: no journal or lock of any
    // name, and e's output only when e succeeded.
    std::vector<std::string> expected_entries(const sweep_plan& plan, bool succeeded,
                                              bool fired) const {
        std::vector<std::string> names = plan.other_files;
        names.push_back(folder_name);
        if (succeeded) {
            for (const auto& output : plan.outputs) {
                names.push_back(output.first);
            }
        }
        if (fired) {
            names.push_back(mark_name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs every fault case at every n; counts, per operation, the runs in
    // which the fault fired.
    std::map<std::string, int> sweep(const sweep_plan& plan) {
        std::map<std::string, int> points;
        std::string mark = path(mark_name).string();
        for (const fault_case& fault : fault_cases) {
            int previous_status = 0;  // of the run before, in which the fault fired
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string("fault ") + fault.op + " errno " +
                             std::to_string(fault.error) + " at call " + std::to_string(n));
                write(folder_name, folder_.bytes);
                for (const auto& output : plan.outputs) {
                    fs::remove(path(output.first));
                }
                fs::remove(mark);
                run_result r = run(plan.args, fault_options(fault.op, n, fault.error, mark));
                bool fired = fs::exists(mark);
                std::string folder_after_run = read(folder_name);
                if (!plan.next_command.empty()) {
                    run_result next = run(plan.next_command);
                    EXPECT_EQ(next.status, 1) << "the next command: " << next.err;
                    EXPECT_TRUE(read(folder_name) == folder_after_run)
                        << "the next command changed the folder";
                }
                if (n == 1 && plan.ops_used.count(fault.op) != 0) {
                    EXPECT_TRUE(fired) << "the fault library did not reach this operation";
                }
                if (fired) {
                    outcome expected = expected_outcome(plan, fault, n);
                    EXPECT_FALSE(expected == outcome::success && r.status != 0)
                        << "gave up where it must go on: " << r.err;
                    EXPECT_FALSE(expected == outcome::failure && r.status == 0)
                        << "a failed call went unnoticed";
                }
                check_outcome(plan, fault, r, fired);
                if (!fired && n > 1 && plan.last_call_fails.count(fault.op) != 0 &&
                    fault.error != EINTR) {
                    EXPECT_EQ(previous_status, 1) << "the last call's failure went unnoticed";
                }
                if (HasFailure() || !fired) {
                    break;
                }
                previous_status = r.status;
                ++points[fault.op];
                if (n == 10000) {
                    ADD_FAILURE() << "the fault keeps firing";
                    break;
                }
            }
            if (HasFailure()) {
                break;
            }
        }
        return points;
    }

    void check_outcome(const sweep_plan& plan, const fault_case& fault, const run_result& r,
                       bool fired) {
        EXPECT_EQ(entries(), expected_entries(plan, r.status == 0, fired))
            << "a file left behind, or e's output missing";
        if (r.status == 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(read(folder_name) == plan.folder_after) << "wrong folder after success";
            for (const auto& [name, bytes] : plan.outputs) {
                EXPECT_TRUE(read(name) == bytes) << "wrong output " << name << " after success";
            }
            return;
        }
        EXPECT_TRUE(fired) << "failed without a fault: " << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        // Only a file that cannot be opened brings the usage text.
        if (std::string(fault.op) == "open") {
            EXPECT_TRUE(r.out.empty() || r.out == console_text(usage_text)) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        // The injected error itself, not one from the cleanup after it.
        const std::string reason = std::string(": ") + std::strerror(fault.error) + "\n";
        EXPECT_TRUE(std::any_of(
            plan.named_in_errors.begin(), plan.named_in_errors.end(),
            [&](const std::string& name) { return r.err == "quorlin: " + name + reason; }))
            << "standard error: " << r.err;
        EXPECT_TRUE(read(folder_name) == folder_.bytes) << "folder changed by a failed command";
    }

    void report(const char* command, const std::map<std::string, int>& points) {
        if (HasFailure()) {
            return;
        }
        int total = 0;
        std::string detail;
        for (const auto& [op, n] : points) {
            total += n;
            detail += " " + op + " " + std::to_string(n);
        }
        RecordProperty("fault_points", total);
        std::cout << "[ fault sweep ] " << command << ": " << total
                  << " fault points exercised, folder intact after each (" << detail.substr(1)
                  << ")\n";
    }

    generated_folder folder_;
};

// The operations that the locks take in d and a, each failing its first call
// fails the command: making the dot-lock (a unique file, its content, its
// close, link()) and the kernel lock.
const std::set<std::string> locking_ops = {"open", "write", "close", "link", "fcntl"};

std::set<std::string> with_locking(std::set<std::string> ops) {
    ops.insert(locking_ops.begin(), locking_ops.end());
    return ops;
}

TEST_F(FaultSweep, DeletionIsAllOrNothingAtEveryFault) {
    // A message two thirds in, so that the journal and the rewrite span
    // several blocks.
    std::size_t k = folder_.count() * 2 / 3;
    sweep_plan plan;
    plan.args = {"d", folder_name, folder_.entry_file_name(k)};
    plan.folder_after = folder_.without(k);
    // The folder is mapped to be scanned; its bytes go to the journal and
    // back in-kernel, and the mark goes in with pread and pwrite.
    plan.ops_used = with_locking({"mmap", "pread", "pwrite", "fsync", "copy", "ftruncate"});
    // Whatever fails, the journal included, is the folder's; or its lock's.
    plan.named_in_errors = {folder_name, "mail.box.lock"};
    plan.next_command = next_writer;
    report("d", sweep(plan));
}

TEST_F(FaultSweep, AdditionIsAllOrNothingAtEveryFault) {
    std::string message = generate_folder(400 * 1024, 9).bytes;
    write("message.eml", message);
    sweep_plan plan;
    plan.args = {"a", folder_name, "message.eml"};
    plan.folder_after =
        folder_.bytes + separating_line_ends(folder_.bytes, added_line_end()) + message;
    // The message file is closed after it was read, which changes nothing
    // when it fails; the folder is closed last.
    plan.ops_used = with_locking({"read", "write", "fsync", "copy"});
    plan.last_call_fails = {"close"};
    plan.other_files = {"message.eml"};
    plan.named_in_errors = {folder_name, "mail.box.lock", "message.eml"};
    plan.next_command = next_writer;
    report("a", sweep(plan));
}

// A message without a separator line goes in through the scanner and a
// block writer, with its separator-like lines quoted, rather than by an
// in-kernel copy.
TEST_F(FaultSweep, AdditionOfAPlainMessageIsAllOrNothingAtEveryFault) {
    // A generated folder's separators are body lines here.
    std::string message =
        "From: Ann <ann@example.org>\nSubject: Plain\n"
        "Date: Fri, 5 Mar 2021 09:07:03 +0100\n\n" +
        generate_folder(400 * 1024, 9).bytes;
    write("message.eml", message);
    sweep_plan plan;
    plan.args = {"a", folder_name, "message.eml"};
    plan.folder_after = folder_.bytes + separating_line_ends(folder_.bytes, added_line_end()) +
                        "From ann@example.org Fri Mar  5 09:07:03 2021\n" +
                        with_separators_quoted(message);
    plan.ops_used = with_locking({"read", "fsync"});
    plan.last_call_fails = {"close"};
    plan.other_files = {"message.eml"};
    plan.named_in_errors = {folder_name, "mail.box.lock", "message.eml"};
    plan.next_command = next_writer;
    report("a plain", sweep(plan));
}

TEST_F(FaultSweep, ExtractionLeavesNoPartialOutputAtAnyFault) {
    std::size_t k = folder_.count() - 2;
    std::string name = folder_.entry_file_name(k);
    sweep_plan plan;
    plan.args = {"e", folder_name, name};
    plan.folder_after = folder_.bytes;
    plan.outputs = {{name, folder_.message(k)}};
    plan.ops_used = {"mmap", "copy", "close", "open"};
    plan.named_in_errors = {folder_name, name};
    report("e", sweep(plan));
}

// A selection as a file manager gives it: a listed name, a name of the
// number and subject, and a list file that names a third message.
TEST_F(FaultSweep, DeletionOfSeveralIsAllOrNothingAtEveryFault) {
    const std::vector<std::size_t> picked = {1, folder_.count() / 2, folder_.count() - 1};
    write("names", folder_.listed_name(picked[2]) + "\n");
    sweep_plan plan;
    plan.args = {"d", folder_name, folder_.listed_name(picked[0]),
                 folder_.entry_file_name(picked[1]), "@names"};
    plan.folder_after = folder_.without(picked);
    // The list file is opened first; closing it, after it was only read,
    // changes nothing when it fails.
    plan.ops_used = {"open", "mmap", "fsync", "pwrite", "copy", "link", "fcntl", "ftruncate"};
    plan.other_files = {"names"};
    plan.named_in_errors = {folder_name, "mail.box.lock", "names"};
    plan.next_command = next_writer;
    report("d of several", sweep(plan));
}

TEST_F(FaultSweep, ExtractionOfSeveralLeavesNoOutputAtAnyFault) {
    const std::vector<std::size_t> picked = {0, folder_.count() / 2, folder_.count() - 1};
    sweep_plan plan;
    plan.args = {"e", folder_name};
    for (std::size_t k : picked) {
        plan.args.push_back(folder_.listed_name(k));
        plan.outputs.push_back({folder_.entry_file_name(k), folder_.message(k)});
        plan.named_in_errors.push_back(folder_.entry_file_name(k));
    }
    plan.folder_after = folder_.bytes;
    plan.ops_used = {"mmap", "copy", "close", "open"};
    plan.named_in_errors.push_back(folder_name);
    report("e of several", sweep(plan));
}

// What a listing cut short by a failure may have printed: the entries it
// had written out before (the listing streams, in blocks of whole entries),
// none after, and none at all when it failed before reading a window.
void expect_cut_listing(const std::string& out, const std::string& whole, bool first_window) {
    if (first_window) {
        EXPECT_EQ(out, "");
        return;
    }
    ASSERT_LE(out.size(), whole.size());
    EXPECT_EQ(whole.compare(0, out.size(), out), 0) << "not a beginning of the whole listing";
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') % 2, 0) << "an entry without its date line";
    EXPECT_LT(out.size(), whole.size()) << "a failed listing printed every entry";
}

TEST_F(FaultSweep, ListingIsWholeOrAFailureAtEveryMappingFault) {
    // The listing maps the folder a window at a time; a mapping that fails
    // anywhere must still end the listing with status 1 and its one line,
    // after whole entries only.
    const generated_folder folder = generate_folder(3 * tool_window_size(), 8);
    write(folder_name, folder.bytes);
    run_result clean = run({"l", folder_name});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(parse_listing(clean.out).size(), folder.count());
    std::string mark = path("fault-fired").string();
    int points = 0;
    for (int error : {EIO, ENOMEM}) {
        for (int n = 1; n < 10000; ++n) {
            SCOPED_TRACE("mapping fails with errno " + std::to_string(error) + " at call " +
                         std::to_string(n));
            fs::remove(mark);
            run_result r = run({"l", folder_name}, fault_options("mmap", n, error, mark));
            bool fired = fs::exists(mark);
            if (r.status == 0) {
                EXPECT_FALSE(fired) << "a failed mapping went unnoticed";
                EXPECT_EQ(r.out, clean.out);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_TRUE(fired) << r.err;
                EXPECT_EQ(r.status, 1);
                expect_cut_listing(r.out, clean.out, n == 1);
                EXPECT_EQ(r.err, "quorlin: " + std::string(folder_name) + ": " +
                                     std::strerror(error) + "\n");
            }
            if (HasFailure() || !fired) {
                break;
            }
            ++points;
        }
    }
    EXPECT_GE(points, 6) << "the folder spans three windows, each mapped once";
    std::cout << "[ fault sweep ] l: " << points << " mapping fault points exercised\n";
}

// A writer that takes no lock cuts the folder back while a command reads
// it: the pages it had mapped are gone. Each command fails with one line
// that says so, writes no output file, leaves no journal or lock, and the
// listing prints nothing of what it read from the lost window on.
TEST_F(FaultSweep, AFolderThatShrinksWhileReadFailsEveryCommandCleanly) {
    const generated_folder folder = generate_folder(3 * tool_window_size(), 8);
    std::size_t k = folder.count() - 2;
    std::string name = folder.entry_file_name(k);
    const std::vector<std::vector<std::string>> commands = {
        {"l", folder_name}, {"e", folder_name, name}, {"d", folder_name, name}};
    write(folder_name, folder.bytes);
    const run_result whole = run({"l", folder_name});
    ASSERT_EQ(whole.status, 0);
    for (const std::vector<std::string>& args : commands) {
        // The first window, and the second, from its start.
        for (int n : {1, 2}) {
            SCOPED_TRACE(args[0] + ", the mapping cut back: " + std::to_string(n));
            write(folder_name, folder.bytes);
            std::string mark = path(mark_name).string();
            fs::remove(mark);
            run_result r = run(args, fault_options("shrink", n, 0, mark));
            ASSERT_TRUE(fs::exists(mark));
            fs::remove(mark);
            EXPECT_EQ(r.status, 1);
            if (args[0] == "l") {
                expect_cut_listing(r.out, whole.out, n == 1);
            } else {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(r.err, console_text("quorlin: " + std::string(folder_name) +
                                          ": folder shrank while being read\n"));
            EXPECT_EQ(entries(), std::vector<std::string>{folder_name});
        }
    }
}

// Under a file-size limit the kernel writes what fits of a block and fails
// the next write with EFBIG. The injected faults above fail whole calls; this
// is the one short write before a failure, which the command must carry on
// past, then report the EFBIG and change nothing.
struct limit_case {
    const char* what;
    std::vector<std::string> args;
    std::string folder;   // "box", before and after
    std::string message;  // "msg", for a; empty: no such file
    long long limit;      // in bytes
    std::string named;    // the file the error line names
};

// `head`, then lines of 99 characters up to at least `size` bytes.
std::string padded(std::string head, std::size_t size) {
    while (head.size() < size) {
        head += std::string(99, 'b') + "\n";
    }
    return head;
}

class FileSizeLimit : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "file-size limits of this machine's own build";
        }
    }
};

TEST_F(FileSizeLimit, AWriteCutShortFailsTheCommandAndChangesNothing) {
    const std::string header = "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: S\n\n";
    const std::vector<limit_case> cases = {
        {"d: the journal outgrows the limit",
         {"d", "box", "1!x"},
         generate_folder(400 * 1024, 12).bytes,
         "",
         100000,
         "box"},
        {"e: the output outgrows it and is removed",
         {"e", "box", "1!x"},
         padded(header, 400000),
         "",
         100000,
         "1!x"},
        {"a: the folder outgrows it and is cut back",
         {"a", "box", "msg"},
         header + std::string(50000, 'f') + "\n",
         padded(header, 300000),
         200000,
         "box"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", c.folder);
        std::vector<std::string> files = {"box"};
        if (!c.message.empty()) {
            write("msg", c.message);
            files.push_back("msg");
        }
        run_options limited;
        limited.file_size_limit = c.limit;
        run_result r = run(c.args, limited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: " + c.named + ": File too large\n");
        EXPECT_TRUE(read("box") == c.folder) << "folder changed";
        EXPECT_EQ(entries(), files) << "a file left behind";
        for (const std::string& name : files) {
            fs::remove(path(name));
        }
    }
}

// Running out of memory: what grows with the input (the names given, the
// messages of a sender folder) is what a 32-bit address space limits. The
// command must fail with one line and leave everything as it was, not end
// with an uncaught exception and a journal or lock behind.
class MemoryLimit : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "an address-space limit on this machine's own build";
        }
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
#endif
    }
};

TEST_F(MemoryLimit, AFailureWithOneLineAndEverythingAsItWas) {
    // 300000 messages of one sender; listed, each is far smaller than what
    // is kept of it to delete or extract the whole sender folder.
    std::string folder;
    for (int i = 0; i < 300000; ++i) {
        folder +=
            "From a@b Mon Jan  1 00:00:00 2024\nFrom: A <a@b>\nSubject: a subject of some "
            "length\n\nb\n";
    }
    std::string names;
    for (int i = 0; i < 4000000; ++i) {
        names += "1!x.eml\n";
    }
    struct memory_case {
        std::string what;
        std::vector<std::string> args;
    };
    const std::vector<memory_case> cases = {
        {"d of the sender folder: nothing is left", {"d", "box", "A_(a@b)/"}},
        {"e of the sender folder: no output is made", {"e", "box", "A_(a@b)/"}},
        {"d of four million names from a list", {"d", "box", "@names"}},
        {"a of four million names from a list", {"a", "box", "@names"}},
    };
    write("box", folder);
    write("names", names);
    run_options limited;
    limited.memory_limit = 16 << 20;
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = run(c.args, limited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorlin: box: " + std::string(std::strerror(ENOMEM)) + "\n");
        EXPECT_TRUE(read("box") == folder) << "folder changed";
        EXPECT_EQ(entries(), (std::vector<std::string>{"box", "names"})) << "a file left behind";
    }
    // Without the limit the same folder is read whole.
    run_result listed = run({"l", "box"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(parse_listing(listed.out).size(), 300000u);
}

}  // namespace
}  // namespace quorlin_test
