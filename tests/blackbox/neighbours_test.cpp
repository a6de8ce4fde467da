// The mail programs that write into a folder, run for real beside l, d and
// a: delivery agents (procmail, maildrop, dovecot-lda, GNU mailutils) and
// mail readers saving a copy (mutt, neomutt, s-nail). Every message one of
// them wrote must be in the folder exactly once and whole, every message a
// added too, and every message d removed must be gone. Each writer is set
// up by files the test writes; nothing is sent and no system setting is
// read or changed.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_library.h"
#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Where the paused case stops d: holding both locks, with the new content
// written into the folder's own file and the folder not yet cut to its new
// length, the moment a writer that appended to any other file would lose
// its mail.
constexpr const char* deletion_pause_at = "ftruncate";
constexpr int deletion_pause_call = 1;

// How long a writer is given to show that it waits for the paused d: every
// one of them is past its start and at its lock well within it. A writer
// that has not got that far yet is still running too, so a slow machine
// makes the case weaker, never wrong.
constexpr auto writer_settle_time = 500ms;
// Bounds on every wait for a program; none comes near them unless it waits
// for a lock that is never let go (mailutils gives up only after five
// minutes, dovecot-lda too).
constexpr auto pause_limit = 15s;
constexpr auto program_limit = 30s;
// No delivery of the busy case starts later than this after the first, so
// that a writer that crawls ends the case with what it delivered by then:
// procmail waits a second in each delivery into a file read in the same
// second, as a folder that a deletion has just written anew is.
constexpr auto busy_case_budget = 20s;

// The exit status of a delivery that failed for now (EX_TEMPFAIL), and how
// often one delivery is tried in all.
constexpr int temporary_failure = 75;
constexpr int delivery_attempts = 3;

// d and a each run about once per this many deliveries started, whatever
// the machine's speed, so the counts stay alike everywhere.
constexpr int deliveries_per_change = 4;

enum class writer_kind {
    procmail_dotlock,
    procmail_kernel_lock_only,
    maildrop,
    dovecot_lda,
    mailutils_putmail,
    mailutils_movemail,
    mutt,
    neomutt,
    s_nail,
};

// What a writer reads: a message as a transport hands it over, with the
// folder's separator line or without; or only the text a user typed, the
// subject going on the command line.
enum class input_form { with_separator, message, body };

struct writer {
    writer_kind kind;
    const char* name;   // in the report lines
    const char* label;  // in the test's name
    const char* package;
    const char* program;
    input_form input;
    int deliveries;  // in the busy case
    // How many deliveries run at once there. GNU mailutils loses mail to
    // itself: where the first message lacks its X-IMAPbase line (a folder
    // it has not written yet, or once that message was deleted), a
    // delivery adds it by writing the folder anew and renaming the copy
    // into place, and another one, which opened the folder before it
    // waited for the lock file, then appends to the old file. Seen with
    // nothing else running (2 of 60 lost), so it goes one at a time.
    int at_once;
};

// The folder's lock file is box.lock, next to it, for every writer that
// takes one.
const std::vector<writer>& writers() {
    static const std::vector<writer> table = {
        {writer_kind::procmail_dotlock, "procmail :0:", "procmail_dotlock", "procmail",
         "/usr/bin/procmail", input_form::with_separator, 80, 3},
        {writer_kind::procmail_kernel_lock_only, "procmail :0", "procmail_kernel_lock_only",
         "procmail", "/usr/bin/procmail", input_form::with_separator, 100, 3},
        {writer_kind::maildrop, "maildrop", "maildrop", "maildrop", "/usr/bin/maildrop",
         input_form::message, 80, 3},
        {writer_kind::dovecot_lda, "dovecot-lda", "dovecot_lda", "dovecot-core",
         "/usr/lib/dovecot/dovecot-lda", input_form::message, 60, 3},
        {writer_kind::mailutils_putmail, "mailutils putmail", "mailutils_putmail", "mailutils-mda",
         "/usr/bin/putmail", input_form::message, 60, 1},
        {writer_kind::mailutils_movemail, "mailutils movemail", "mailutils_movemail", "mailutils",
         "/usr/bin/movemail.mailutils", input_form::with_separator, 60, 1},
        {writer_kind::mutt, "mutt fcc", "mutt", "mutt", "/usr/bin/mutt", input_form::body, 60, 3},
        {writer_kind::neomutt, "neomutt fcc", "neomutt", "neomutt", "/usr/bin/neomutt",
         input_form::body, 60, 3},
        {writer_kind::s_nail, "s-nail record", "s_nail", "s-nail", "/usr/bin/s-nail",
         input_form::body, 100, 3},
    };
    return table;
}

std::string quoted(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Every line names the message's tag, so a piece of one message inside
// another shows; the lengths vary so that writes and copies differ in size.
std::string body_of(const std::string& tag, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += tag + " line " + std::to_string(i) + " " + std::string(i * 7 % 50, '.') + "\n";
    }
    return text;
}

std::string header_of(const std::string& tag) {
    return "From: Tester <tester@example.org>\nTo: you@example.org\nSubject: " + tag + "\n\n";
}

constexpr const char* separator_line = "From tester@example.org Mon Mar 15 09:15:02 2004\n";

std::string without_trailing_line_ends(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Where a writer runs as root, it would look the user up in a service that
// is not running here (dovecot-lda), so it runs as nobody instead, in a
// folder nobody owns.
struct other_user {
    bool needed = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

other_user unprivileged_user() {
    other_user user;
    if (::geteuid() != 0) {
        return user;
    }
    if (const struct passwd* entry = ::getpwnam("nobody")) {
        user.needed = true;
        user.uid = entry->pw_uid;
        user.gid = entry->pw_gid;
    }
    return user;
}

// One writer set up in a test's folder: mail/box is the folder, its
// settings lie beside it.
class mail_setting {
  public:
    mail_setting(const writer& w, const fs::path& dir)
        : writer_(w), dir_(dir), folder_(dir / "mail" / "box"), user_(unprivileged_user()) {
        fs::create_directories(dir_ / "mail");
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "home");
    }

    const fs::path& folder() const { return folder_; }
    // The folder as the tool is given it, from the test's folder.
    std::string folder_argument() const { return "mail/box"; }

    // Why this writer cannot run here; empty when it can.
    std::string missing() const {
        if (::access(writer_.program, X_OK) != 0) {
            return std::string(writer_.program) + " is not installed (Debian package " +
                   writer_.package + ")";
        }
        if (writer_.kind == writer_kind::dovecot_lda && ::geteuid() == 0) {
            if (!unprivileged_user().needed) {
                return "dovecot-lda needs a user to run as other than root: there is no nobody";
            }
            if (::access("/usr/bin/setpriv", X_OK) != 0) {
                return "/usr/bin/setpriv is not installed (Debian package util-linux)";
            }
        }
        return "";
    }

    // Writes the writer's settings and the folder, and hands both to the
    // user the writer runs as.
    void prepare(const std::string& folder_bytes) {
        write_file(folder_, folder_bytes);
        // procmail takes a folder read in the second it delivers for one
        // whose reader has seen everything, so it writes one byte, waits a
        // second and writes the rest, for the new mail to show: with l and
        // d reading all the time, each delivery would take a second. An
        // access time far ahead is never equal to the time of a write, and
        // reading does not move it (relatime).
        // (2038, the last year a 32-bit time holds.)
        const struct timespec times[2] = {{2145916800, 0}, {0, UTIME_OMIT}};
        EXPECT_EQ(::utimensat(AT_FDCWD, folder_.c_str(), times, 0), 0);
        const std::string box = folder_.string();
        switch (writer_.kind) {
            case writer_kind::procmail_dotlock:
                // LOCKSLEEP: it tries for a held lock file every 8 seconds
                // by default.
                write_file(dir_ / "procmailrc", "LOCKSLEEP=1\n:0:\n" + box + "\n");
                break;
            case writer_kind::procmail_kernel_lock_only:
                write_file(dir_ / "procmailrc", ":0\n" + box + "\n");
                break;
            case writer_kind::maildrop:
                // It refuses a filter file that others may read or that is
                // not its user's.
                write_file(dir_ / "mailfilter", "LOCKSLEEP=1\nto \"" + box + "\"\n");
                ::chmod((dir_ / "mailfilter").c_str(), 0600);
                break;
            case writer_kind::dovecot_lda:
                // Its index in dovecot/, locks in Debian's order (fcntl,
                // then the lock file). It reads the whole folder again
                // whenever its size or time changed: by default it trusts
                // its index for all but a grown end, and a deletion and an
                // addition between two of its runs can leave it failing
                // every delivery (75, "Message body offset lookup failed")
                // until its index is removed.
                fs::create_directories(dir_ / "dovecot");
                write_file(dir_ / "dovecot.conf",
                           "mail_location = mbox:" + (dir_ / "dovecot").string() + ":INBOX=" + box +
                               "\nmbox_write_locks = fcntl dotlock\nmbox_dirty_syncs = no\n"
                               "log_path = " +
                               (dir_ / "dovecot" / "lda.log").string() + "\n");
                if (user_.needed) {
                    for (const fs::path& p : {dir_ / "mail", folder_, dir_ / "dovecot"}) {
                        EXPECT_EQ(::chown(p.c_str(), user_.uid, user_.gid), 0) << p;
                    }
                }
                break;
            case writer_kind::mutt:
            case writer_kind::neomutt:
                // Saves a copy of what it sends into the folder; the
                // message goes nowhere.
                write_file(dir_ / "muttrc", "set sendmail=\"/bin/true\"\nset record=\"" + box +
                                                "\"\nset copy=yes\nset mbox_type=mbox\n"
                                                "set from=\"Tester <tester@example.org>\"\n"
                                                "set use_from=yes\nset hostname=example.org\n"
                                                "set charset=us-ascii\n");
                break;
            case writer_kind::mailutils_putmail:
            case writer_kind::mailutils_movemail:
            case writer_kind::s_nail:
                break;  // all on the command line
        }
    }

    // Writes the input of the delivery of `tag` and gives the command that
    // delivers it, started from the test's folder.
    run_options delivery(const std::string& tag, const std::string& body) const {
        fs::path input = dir_ / "in" / tag;
        switch (writer_.input) {
            case input_form::with_separator:
                write_file(input, separator_line + header_of(tag) + body);
                break;
            case input_form::message:
                write_file(input, header_of(tag) + body);
                break;
            case input_form::body:
                write_file(input, body);
                break;
        }
        const std::string program = writer_.program, box = quoted(folder_),
                          from_input = " < " + quoted(input);
        std::string command;
        switch (writer_.kind) {
            case writer_kind::procmail_dotlock:
            case writer_kind::procmail_kernel_lock_only:
                command = program + " -m " + quoted(dir_ / "procmailrc") + from_input;
                break;
            case writer_kind::maildrop:
                command =
                    program + " -f tester@example.org " + quoted(dir_ / "mailfilter") + from_input;
                break;
            case writer_kind::dovecot_lda:
                command =
                    (user_.needed ? "/usr/bin/setpriv --reuid=" + std::to_string(user_.uid) +
                                        " --regid=" + std::to_string(user_.gid) + " --clear-groups "
                                  : std::string()) +
                    program + " -c " + quoted(dir_ / "dovecot.conf") + " -f tester@example.org" +
                    from_input;
                break;
            case writer_kind::mailutils_putmail:
                command = program + " --no-config -f tester@example.org " + box + from_input;
                break;
            case writer_kind::mailutils_movemail:
                // Moves the one message of a folder of its own into ours.
                command = program + " --no-config " + quoted(input) + " " + box;
                break;
            case writer_kind::mutt:
            case writer_kind::neomutt:
                command = program + " -n -F " + quoted(dir_ / "muttrc") + " -s " + tag +
                          " you@example.org" + from_input;
                break;
            case writer_kind::s_nail:
                command = program + " -:/ -S mta=/bin/true -S record=" + box +
                          " -S from=tester@example.org -s " + tag + " you@example.org" + from_input;
                break;
        }
        run_options options;
        options.program = {"/bin/sh", "-c", "exec " + command};
        // No one's own settings: the readers look in HOME, dovecot-lda
        // takes its user from USER.
        bool dovecot = writer_.kind == writer_kind::dovecot_lda;
        options.environment = {"HOME=" + (dir_ / (dovecot ? "dovecot" : "home")).string(),
                               "LC_ALL=C"};
        if (dovecot && user_.needed) {
            options.environment.push_back("USER=nobody");
        }
        return options;
    }

    // What the writer said about a failure beyond its standard error: the
    // end of its log, where it keeps one.
    std::string log() const {
        if (writer_.kind != writer_kind::dovecot_lda) {
            return "";
        }
        std::string text = read_file(dir_ / "dovecot" / "lda.log");
        std::size_t from = text.size();
        for (int lines = 0; lines < 4 && from > 1; ++lines) {
            std::size_t end = text.rfind('\n', from - 2);
            from = end == std::string::npos ? 0 : end + 1;
        }
        return text.substr(from);
    }

  private:
    const writer& writer_;
    fs::path dir_;
    fs::path folder_;
    other_user user_;
};

bool has_ended(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool is_stopped(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// finish_tool, but a program still running after `limit` is killed and
// the test fails.
run_result finish_within(const started_tool& started, steady::duration limit,
                         const std::string& what, bool* timed_out = nullptr) {
    steady::time_point deadline = steady::now() + limit;
    while (!has_ended(started.pid)) {
        if (steady::now() >= deadline) {
            if (timed_out != nullptr) {
                *timed_out = true;
            }
            ADD_FAILURE() << what << " still running after "
                          << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                          << " s; killed";
            ::kill(started.pid, SIGKILL);
            ::kill(started.pid, SIGCONT);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return finish_tool(started);
}

bool is_refusal(const run_result& r) {
    return r.status == 1 && (r.err.ends_with("; list the folder again\n") ||
                             r.err.find(": no message starts at line ") != std::string::npos);
}

// The tag a listed name carries: its subject part up to the first
// character a tag does not have.
std::string tag_of_entry(const listed_entry& entry) {
    std::size_t bang = entry.file_name.find('!');
    if (bang == std::string::npos) {
        return "";
    }
    std::string subject = entry.file_name.substr(bang + 1);
    std::size_t end = subject.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-");
    return subject.substr(0, end);
}

// The folder taken apart: which tags it holds how often, and what is wrong
// with any message in it.
struct census {
    std::map<std::string, int> count;
    std::vector<std::string> problems;
};

census take_census(const std::string& folder, const std::map<std::string, std::string>& bodies) {
    census result;
    std::vector<numbered_message> messages = numbered_messages(folder);
    std::size_t first = messages.empty() ? folder.size() : messages.front().start;
    if (folder.substr(0, first).find_first_not_of("\r\n") != std::string::npos) {
        result.problems.push_back("bytes before the first message: " + folder.substr(0, 200));
    }
    std::vector<folder_line> lines = folder_lines(folder);
    for (const numbered_message& m : messages) {
        std::string bytes = message_bytes(folder, m);
        std::string tag;
        if (m.subject_line != 0) {
            const folder_line& line = lines[m.subject_line - 1];
            std::string text = without_trailing_line_ends(folder.substr(line.offset, line.size));
            std::size_t start = text.find_first_not_of(" \t", text.find(':') + 1);
            tag = start == std::string::npos ? "" : text.substr(start);
        }
        auto known = bodies.find(tag);
        if (known == bodies.end()) {
            result.problems.push_back("a message that was never written: " + bytes.substr(0, 300));
            continue;
        }
        ++result.count[tag];
        std::size_t body_start = bytes.find("\n\n");
        std::string body = body_start == std::string::npos ? "" : bytes.substr(body_start + 2);
        if (without_trailing_line_ends(body) != without_trailing_line_ends(known->second)) {
            result.problems.push_back(tag + " is not whole: " + bytes.substr(0, 2000));
        }
    }
    return result;
}

// Counts and checks what the folder holds against what was done to it.
struct tally {
    std::set<std::string> present;  // each must be there exactly once
    std::set<std::string> deleted;  // each must be gone
};

struct damage {
    int lost = 0;
    int doubled = 0;
    int undeleted = 0;  // deleted, and back again
    int broken = 0;     // torn, mixed up or never written
};

std::ostream& operator<<(std::ostream& out, const damage& d) {
    return out << "lost " << d.lost << " (doubled " << d.doubled << ", undeleted " << d.undeleted
               << ", broken " << d.broken << ")";
}

damage check_folder(const std::string& folder, const std::map<std::string, std::string>& bodies,
                    const tally& expected) {
    damage found;
    census held = take_census(folder, bodies);
    for (const std::string& problem : held.problems) {
        ++found.broken;
        ADD_FAILURE() << problem;
    }
    auto times = [&](const std::string& tag) {
        return held.count.count(tag) ? held.count.at(tag) : 0;
    };
    for (const std::string& tag : expected.present) {
        if (times(tag) == 0) {
            ++found.lost;
            ADD_FAILURE() << tag << " is lost";
        } else if (times(tag) > 1) {
            ++found.doubled;
            ADD_FAILURE() << tag << " is there " << times(tag) << " times";
        }
    }
    for (const std::string& tag : expected.deleted) {
        if (times(tag) > 0) {
            ++found.undeleted;
            ADD_FAILURE() << tag << " was deleted, but is there";
        }
    }
    for (const auto& [tag, n] : held.count) {
        EXPECT_TRUE(expected.present.count(tag) || expected.deleted.count(tag))
            << tag << " is there, but its writing failed";
    }
    return found;
}

std::string original_folder(int count, std::map<std::string, std::string>& bodies) {
    std::string folder;
    for (int i = 1; i <= count; ++i) {
        std::string tag = "orig-" + std::to_string(i);
        bodies[tag] = body_of(tag, 3 + i * 5 % 17);
        folder += separator_line + header_of(tag) + bodies[tag] + "\n";
    }
    return folder;
}

void PrintTo(const writer& w, std::ostream* out) {
    *out << w.name;
}

class MailWriters : public tool_test, public ::testing::WithParamInterface<writer> {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "pausing d needs the fault library preloaded into this machine's "
                            "own build, and the writers are Linux programs";
        }
        setting_ = std::make_unique<mail_setting>(GetParam(), dir_);
        if (std::string why = setting_->missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // Delivers one message and says whether the writer reported success.
    // A temporary failure (75) is tried again, as a mail server would
    // later: dovecot-lda gives one when the folder changed under its index
    // in a way it did not expect (a deletion and an addition between two
    // of its runs), and reads the folder afresh the next time.
    bool deliver(const std::string& tag, const std::string& body, bool& timed_out, int& deferred) {
        for (int attempt = 1;; ++attempt) {
            run_result r = finish_within(start_tool({}, dir_, setting_->delivery(tag, body)),
                                         program_limit, tag, &timed_out);
            if (r.status == temporary_failure && attempt < delivery_attempts && !timed_out) {
                ++deferred;
                continue;
            }
            if (r.status != 0) {
                ADD_FAILURE() << GetParam().name << " failed to deliver " << tag << " (" << r.status
                              << "): " << r.out << r.err << setting_->log();
            }
            return r.status == 0;
        }
    }

    std::unique_ptr<mail_setting> setting_;
};

// The writer delivers while l, d and a run over and over: each d of an
// entry picked at random from a fresh listing, by its full name, each a of
// one new message file.
TEST_P(MailWriters, EveryDeliveryLandsWhileTheFolderIsListedDeletedFromAndAddedTo) {
    const writer& w = GetParam();
    std::map<std::string, std::string> bodies;
    tally expected;
    std::string originals = original_folder(6, bodies);
    for (const auto& [tag, body] : bodies) {
        expected.present.insert(tag);
    }
    setting_->prepare(originals);
    // Every body is known before the threads start, so that they and the
    // census only read this map.
    for (int i = 0; i < w.deliveries; ++i) {
        std::string tag = "dlv-" + std::to_string(i);
        bodies[tag] = body_of(tag, 1 + i * 13 % 40);
    }
    const int most_additions = 1 + w.deliveries / deliveries_per_change + w.at_once;
    for (int i = 0; i < most_additions; ++i) {
        std::string tag = "add-" + std::to_string(i);
        bodies[tag] = body_of(tag, 2 + i * 11 % 30);
        write(tag + ".eml", header_of(tag) + bodies[tag]);
    }

    std::mutex mutex;
    std::atomic<int> next{0}, started{0}, running_deliverers{w.at_once}, deletions_run{0},
        additions_run{0}, running_changers{2};
    std::atomic<bool> hung{false};
    const steady::time_point give_up = steady::now() + busy_case_budget;
    // d and a keep pace with the deliveries, whichever is faster here.
    auto may_change = [&](int done) { return done < 1 + started / deliveries_per_change; };
    auto may_deliver = [&] {
        return running_changers < 2 || started / deliveries_per_change <=
                                           1 + std::min(deletions_run.load(), additions_run.load());
    };
    int delivered = 0, added = 0, refused = 0;
    std::atomic<int> deferred{0};
    // A message may be listed and deleted between its writer's end and this.
    auto written = [&](const std::string& tag) {
        if (!expected.deleted.count(tag)) {
            expected.present.insert(tag);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < w.at_once; ++t) {
        threads.emplace_back([&] {
            // After a writer hung, the rest would mostly wait for its locks.
            for (int i; !hung && steady::now() < give_up && (i = next++) < w.deliveries;) {
                while (!may_deliver()) {
                    std::this_thread::sleep_for(1ms);
                }
                ++started;
                std::string tag = "dlv-" + std::to_string(i);
                bool timed_out = false;
                int tries_put_off = 0;
                bool ok = deliver(tag, bodies.at(tag), timed_out, tries_put_off);
                deferred += tries_put_off;
                hung = hung || timed_out;
                std::lock_guard<std::mutex> guard(mutex);
                if (ok) {
                    ++delivered;
                    written(tag);
                }
            }
            --running_deliverers;
        });
    }
    threads.emplace_back([&] {
        std::mt19937 random(20240601);
        while (running_deliverers > 0) {
            if (!may_change(deletions_run)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            run_result listing = run({"l", setting_->folder_argument()});
            if (listing.status != 0) {
                ADD_FAILURE() << "l: " << listing.err;
                break;
            }
            std::vector<listed_entry> listed = parse_listing(listing.out);
            if (listed.empty()) {
                ++deletions_run;
                continue;
            }
            const listed_entry& victim = listed[random() % listed.size()];
            run_result r = run({"d", setting_->folder_argument(), victim.name});
            std::lock_guard<std::mutex> guard(mutex);
            if (r.status == 0) {
                std::string tag = tag_of_entry(victim);
                EXPECT_TRUE(bodies.count(tag)) << "deleted " << victim.name;
                expected.present.erase(tag);
                expected.deleted.insert(tag);
            } else if (is_refusal(r)) {
                ++refused;
            } else {
                ADD_FAILURE() << "d " << victim.name << ": " << r.err;
            }
            ++deletions_run;
        }
        --running_changers;
    });
    threads.emplace_back([&] {
        while (running_deliverers > 0 && additions_run < most_additions) {
            if (!may_change(additions_run)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            std::string tag = "add-" + std::to_string(additions_run.load());
            run_result r = run({"a", setting_->folder_argument(), tag + ".eml"});
            std::lock_guard<std::mutex> guard(mutex);
            if (r.status == 0) {
                ++added;
                written(tag);
            } else {
                ADD_FAILURE() << "a " << tag << ": " << r.err;
            }
            ++additions_run;
        }
        --running_changers;
    });
    for (std::thread& t : threads) {
        t.join();
    }

    std::string folder = read_file(setting_->folder());
    damage found = check_folder(folder, bodies, expected);
    EXPECT_EQ(parse_listing(run({"l", setting_->folder_argument()}).out).size(),
              numbered_messages(folder).size());
    EXPECT_FALSE(fs::exists(setting_->folder().string() + ".lock")) << "a lock file is left";
    EXPECT_GT(expected.deleted.size(), 0u) << "no d ran through: the case did not test it";
    std::cout << "[ neighbours ] " << w.name << " — delivered " << delivered << " (" << deferred
              << " tries deferred), added " << added << ", deleted " << expected.deleted.size()
              << " (" << refused << " stale names refused), " << found << "\n";
}

// d stopped while it holds its locks, a delivery started meanwhile: the
// writer must wait for d, and its message must land in the folder that d
// leaves, not in the file d has just replaced.
TEST_P(MailWriters, DeliveryWaitsForADeletionThatHoldsTheFolder) {
    const writer& w = GetParam();
    std::map<std::string, std::string> bodies;
    setting_->prepare(original_folder(3, bodies));
    bodies["dlv-0"] = body_of("dlv-0", 12);

    run_result listing = run({"l", setting_->folder_argument()});
    std::vector<listed_entry> listed = parse_listing(listing.out);
    ASSERT_EQ(listed.size(), 3u) << listing.out << listing.err;
    ASSERT_EQ(tag_of_entry(listed[1]), "orig-2");

    const fs::path mark = path("d-paused");
    run_options pause = fault_options("pause", deletion_pause_call, 0, mark.string());
    pause.environment.push_back(std::string("QUORLIN_FAULT_AT=") + deletion_pause_at);
    started_tool deletion =
        start_tool({"d", setting_->folder_argument(), listed[1].name}, dir_, pause);
    for (steady::time_point deadline = steady::now() + pause_limit;
         !(fs::exists(mark) && is_stopped(deletion.pid));) {
        if (has_ended(deletion.pid)) {
            run_result r = finish_tool(deletion);
            FAIL() << "d ended without calling " << deletion_pause_at
                   << "; deletion_pause_at names the call to stop it at (" << r.status
                   << "): " << r.err;
        }
        if (steady::now() >= deadline) {
            ::kill(deletion.pid, SIGKILL);
            ::kill(deletion.pid, SIGCONT);
            finish_tool(deletion);
            FAIL() << "d never reached " << deletion_pause_at;
        }
        std::this_thread::sleep_for(5ms);
    }
    const std::string folder_at_pause = read_file(setting_->folder());

    started_tool delivery = start_tool({}, dir_, setting_->delivery("dlv-0", bodies["dlv-0"]));
    for (steady::time_point until = steady::now() + writer_settle_time;
         steady::now() < until && !has_ended(delivery.pid);) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(has_ended(delivery.pid)) << w.name << " did not wait for d's locks";
    EXPECT_TRUE(read_file(setting_->folder()) == folder_at_pause)
        << w.name << " wrote into the folder while d held it";

    ::kill(deletion.pid, SIGCONT);
    run_result deleted = finish_within(deletion, program_limit, "d");
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    run_result delivered = finish_within(delivery, program_limit, w.name);
    EXPECT_EQ(delivered.status, 0) << delivered.out << delivered.err << setting_->log();

    tally expected;
    expected.present = {"orig-1", "orig-3", "dlv-0"};
    expected.deleted = {"orig-2"};
    damage found = check_folder(read_file(setting_->folder()), bodies, expected);
    std::cout << "[ neighbours ] " << w.name << ", d paused at " << deletion_pause_at
              << " — delivered " << (delivered.status == 0 ? 1 : 0) << ", deleted "
              << (deleted.status == 0 ? 1 : 0) << ", " << found << "\n";
}

// d killed once its mark is in the folder leaves its dot-lock behind with
// its dead process's number. dovecot-lda takes such a lock over at once and
// rewrites the folder as it delivers (it adds its X-UID lines, moving what
// follows). Writing the journal's old bytes over that would double or lose
// mail, so the next command leaves the folder as the writer left it and
// says so; no message is lost or doubled. The other writers wait for the
// lock to age, and meet a folder put right by the next command first.
class LockTakenOver : public MailWriters {};

TEST_P(LockTakenOver, AWriterThatTakesOverAKilledDeletionsLockLosesNothing) {
    const writer& w = GetParam();
    std::map<std::string, std::string> bodies;
    setting_->prepare(original_folder(6, bodies));
    bodies["dlv-0"] = body_of("dlv-0", 12);
    bool timed_out = false;
    int deferred = 0;
    ASSERT_TRUE(deliver("dlv-0", bodies["dlv-0"], timed_out, deferred));  // its headers in
    bodies["dlv-1"] = body_of("dlv-1", 12);
    // A message without dovecot's lines at the end: its next delivery adds
    // them there, past the mark of the deletion below.
    bodies["add-0"] = body_of("add-0", 1);
    write("add-0.eml", separator_line + header_of("add-0") + bodies["add-0"]);
    ASSERT_EQ(run({"a", setting_->folder_argument(), "add-0.eml"}).status, 0);

    run_result listing = run({"l", setting_->folder_argument()});
    std::vector<listed_entry> listed = parse_listing(listing.out);
    ASSERT_EQ(listed.size(), 8u) << listing.out << listing.err;
    const fs::path mark = path("d-killed");
    run_options kill = fault_options("kill", 2, 0, mark.string());
    kill.environment.push_back("QUORLIN_FAULT_AT=copy");
    run_result killed = run({"d", setting_->folder_argument(), listed[2].name}, kill);
    ASSERT_TRUE(fs::exists(mark)) << "d was not killed: " << killed.err;

    ASSERT_TRUE(deliver("dlv-1", bodies["dlv-1"], timed_out, deferred));
    const std::string delivered = read_file(setting_->folder());
    run_result next = run({"l", setting_->folder_argument()});
    census held = take_census(read_file(setting_->folder()), bodies);
    for (const auto& [tag, n] : held.count) {
        EXPECT_EQ(n, 1) << tag << " is there " << n << " times";
    }
    for (const char* tag :
         {"orig-1", "orig-2", "orig-3", "orig-4", "orig-5", "orig-6", "dlv-0", "add-0", "dlv-1"}) {
        EXPECT_TRUE(held.count.count(tag)) << tag << " is lost";
    }
    if (next.status == 0) {
        for (const std::string& problem : held.problems) {
            ADD_FAILURE() << problem;
        }
    } else {
        // The mark the killed run wrote stands in the message at the new
        // end, the journal holds what it covered; nothing else is touched.
        EXPECT_LE(held.problems.size(), 1u);
        EXPECT_EQ(next.status, 1);
        EXPECT_NE(next.err.find("another program has rewritten the folder since"),
                  std::string::npos)
            << next.err;
        EXPECT_TRUE(read_file(setting_->folder()) == delivered) << "l changed the folder";
    }
    std::cout << "[ neighbours ] " << w.name << " after a killed d: "
              << (next.status == 0 ? "put right" : "left as the writer left it, and said so")
              << "\n";
}

// The writers that take over a dead process's lock at once.
std::vector<writer> lock_takers() {
    std::vector<writer> takers;
    for (const writer& w : writers()) {
        if (w.kind == writer_kind::dovecot_lda) {
            takers.push_back(w);
        }
    }
    return takers;
}

INSTANTIATE_TEST_SUITE_P(neighbours, LockTakenOver, ::testing::ValuesIn(lock_takers()),
                         [](const ::testing::TestParamInfo<writer>& info) {
                             return std::string(info.param.label);
                         });

INSTANTIATE_TEST_SUITE_P(neighbours, MailWriters, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<writer>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace quorlin_test
