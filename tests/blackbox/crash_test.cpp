// Kills d and a with SIGKILL at random moments on a large folder.
//
// d rewrites the folder in its own file, so a killed d leaves it half
// rewritten, with a journal to undo it; a delivery agent may append to it
// before anything else runs. The next command must then make it exactly the
// old folder or exactly the new one, followed by what was delivered, even
// when that command is killed too while it undoes the deletion.
//
// a writes into the folder itself: a kill leaves the mail already there
// untouched, followed by at most a beginning of the addition.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "delivery.h"
#include "folder_model.h"
#include "generated_folder.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t folder_bytes = 48u << 20;
constexpr std::size_t message_file_bytes = 1u << 20;
constexpr int kill_limit = 24;
constexpr auto time_budget = std::chrono::seconds(30);
// The deletions: many kills, on a folder large enough to take a while.
constexpr std::size_t deletion_folder_bytes = 16u << 20;
constexpr auto deletion_time_budget = std::chrono::seconds(150);

// The folder as a list of messages, so the entry number of each is known
// after any number of deletions and additions.
struct message_list {
    std::vector<std::string> messages;
    std::vector<std::uint32_t> lines;   // lines of each message, by line_starts
    std::vector<std::string> subjects;  // each entry name's subject part
    std::vector<std::string> senders;   // and its sender part

    // Each message starts a line and ends in a line end, so its lines are
    // counted on its own bytes.
    void append(const generated_folder& g) {
        // The two line ends that addition writes first end the last message.
        if (!messages.empty()) {
            messages.back() += separating_line_ends(messages.back(), added_line_end());
            lines.back() = static_cast<std::uint32_t>(line_starts(messages.back()).size());
        }
        for (std::size_t i = 0; i < g.count(); ++i) {
            messages.push_back(g.message(i));
            lines.push_back(static_cast<std::uint32_t>(line_starts(messages.back()).size()));
            subjects.push_back(generated_folder::subject_part(i));
            senders.push_back(generated_folder::sender_part(i));
        }
    }
    // A message a delivery agent appended as it is.
    void append_delivered(const std::string& text, const std::string& sender,
                          const std::string& subject) {
        messages.push_back(text);
        lines.push_back(static_cast<std::uint32_t>(line_starts(text).size()));
        subjects.push_back(subject);
        senders.push_back(sender);
    }
    std::uint32_t number(std::size_t k) const {
        std::uint32_t n = 1;
        for (std::size_t i = 0; i < k; ++i) {
            n += lines[i];
        }
        return n;
    }
    void erase(std::size_t k) {
        messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(k));
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
        subjects.erase(subjects.begin() + static_cast<std::ptrdiff_t>(k));
        senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(k));
    }
    std::string bytes() const {
        std::string all;
        for (const std::string& m : messages) {
            all += m;
        }
        return all;
    }
};

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A folder of generated messages: deterministic, so a failing seed replays.
message_list generated_model(std::size_t bytes, std::uint32_t seed) {
    message_list m;
    m.append(generate_folder(bytes, seed));
    return m;
}

struct deletion_tally {
    int kills = 0;               // of d
    int next_command_kills = 0;  // of the command after it, killed before its end
    int deliveries = 0;
    int came_back_old = 0;
    int came_back_new = 0;
    int finished = 0;  // runs of d that ended before their kill came
    int stray = 0;
    double typical_ms = 0;
};

struct kill_tally {
    int kills = 0;
    int landed_old = 0;
    int landed_new = 0;
    int cut_short = 0;  // additions that left part of the message behind
    int stray = 0;      // files left by kills
    double typical_ms = 0;
};

class Crash : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "kills need a process of this machine's own build";
        }
        seed_ = std::random_device{}();
        random_.seed(seed_);
        std::cout << "[ crash test ] seed " << seed_ << "\n";
    }

    void start_with(message_list model) {
        model_ = std::move(model);
        write("mail.box", model_.bytes());
    }

    // Counts what killed runs left beside the folder once the next run has
    // gone through: nothing but the unique files of a dot-lock that a kill
    // cut short between making one and linking it, which the next writer of
    // this host removes. A journal or a lock left here is a fault.
    int stray_files() {
        int n = 0;
        for (const std::string& name : entries()) {
            if (name != "mail.box" && name != "message.eml" && name != "names" &&
                name.rfind(".quorlin-lock.", 0) != 0) {
                ADD_FAILURE() << name << " left behind";
                ++n;
            }
        }
        return n;
    }

    // Runs the command once to the end to learn how long it takes, then
    // again and again, killing each run at a random moment within the time
    // the last uninterrupted run took.
    // `change` gives the command line and turns the model into the folder
    // the command should leave; `check_killed` judges what a kill left
    // behind, given the folder before and after, and returns whether the
    // folder is to be put back to the old one.
    template <typename Change, typename Check>
    kill_tally kill_repeatedly(Change&& change, Check&& check_killed) {
        kill_tally tally;
        auto began = clock_type::now();
        for (int round = 0; round <= kill_limit && clock_type::now() - began < time_budget;
             ++round) {
            message_list next = model_;
            std::vector<std::string> args = change(next);
            const std::string old_bytes = model_.bytes(), new_bytes = next.bytes();
            SCOPED_TRACE("round " + std::to_string(round) + ": " + args[0] + " " + args[2]);

            started_tool started = start_tool(args, dir_);
            auto t0 = clock_type::now();
            if (round > 0) {
                std::uniform_real_distribution<double> delay(0.0, tally.typical_ms);
                std::this_thread::sleep_for(
                    std::chrono::duration<double, std::milli>(delay(random_)));
                ::kill(started.pid, SIGKILL);
            }
            run_result r = finish_tool(started);
            if (r.status != -1) {
                tally.typical_ms = milliseconds_since(t0);
            }
            std::string now = read("mail.box");
            bool is_old = now == old_bytes;
            if (r.status != -1) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(now == new_bytes) << "a run that finished left the wrong folder";
            } else {
                ++tally.kills;
                tally.landed_old += is_old ? 1 : 0;
                tally.landed_new += now == new_bytes ? 1 : 0;
                if (check_killed(old_bytes, new_bytes, now)) {
                    ++tally.cut_short;
                    write("mail.box", old_bytes);
                    is_old = true;
                }
            }
            if (is_old) {
                // Again, to the end, beside whatever the killed run left.
                auto t1 = clock_type::now();
                run_result again = run(args);
                tally.typical_ms = milliseconds_since(t1);
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_TRUE(read("mail.box") == new_bytes) << "the run after a kill went wrong";
            }
            // A kill leaves the dot-lock of a dead process; the next command
            // takes it away.
            EXPECT_EQ(run({"l", "mail.box"}).status, 0);
            tally.stray += stray_files();
            if (HasFailure()) {
                break;
            }
            model_ = next;
        }
        EXPECT_GT(tally.kills, 0);
        return tally;
    }

    // Deletions killed at a random moment within the time the last
    // uninterrupted run took. After each kill an agent delivers a message;
    // every other time the next command is started and killed too, as it
    // may be undoing the deletion, and another message is delivered. Then
    // `l` runs to its end, and the folder must be the old or the new one
    // followed by the deliveries. Stops after `kills` kills of d or when the
    // time is up.
    template <typename Change>
    deletion_tally kill_deletions(Change&& change, int kills) {
        start_with(generated_model(deletion_folder_bytes, 50));
        deletion_tally tally;
        auto began = clock_type::now();
        for (int round = 0; tally.kills < kills && clock_type::now() - began < deletion_time_budget;
             ++round) {
            message_list next = model_;
            std::vector<std::string> args = change(next);
            const std::string old_bytes = model_.bytes(), new_bytes = next.bytes();
            SCOPED_TRACE("round " + std::to_string(round) + ": d " + args[2]);

            started_tool started = start_tool(args, dir_);
            auto t0 = clock_type::now();
            if (round > 0) {
                kill_within(started, tally.typical_ms);
            }
            run_result r = finish_tool(started);
            if (r.status != -1) {
                tally.typical_ms = milliseconds_since(t0);
                ++tally.finished;
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(read("mail.box") == new_bytes)
                    << "a run that finished left the wrong folder";
                model_ = next;
                tally.stray += stray_files();
                if (HasFailure()) {
                    break;
                }
                continue;
            }
            ++tally.kills;
            std::string delivered;
            std::vector<std::string> subjects;
            auto deliver = [&] {
                std::string subject = "delivered-" + std::to_string(tally.deliveries++);
                std::string text =
                    "From agent@example.org Mon Mar 15 09:15:02 2004\nFrom: agent\n"
                    "Subject: " +
                    subject + "\n\nbody of " + subject + "\n";
                EXPECT_TRUE(deliver_as_agent(path("mail.box"), text));
                delivered += text;
                subjects.push_back(subject);
            };
            deliver();
            if (round % 2 == 0) {
                started_tool next_command = start_tool({"l", "mail.box"}, dir_);
                kill_within(next_command, tally.typical_ms);
                if (finish_tool(next_command).status == -1) {
                    ++tally.next_command_kills;
                }
                deliver();
            }
            run_result listed = run({"l", "mail.box"});
            EXPECT_EQ(listed.status, 0) << listed.err;
            std::string now = read("mail.box");
            bool is_old = now == old_bytes + delivered, is_new = now == new_bytes + delivered;
            EXPECT_TRUE(is_old || is_new)
                << "after a killed d and " << subjects.size() << " deliveries the folder has "
                << now.size() << " bytes; old " << old_bytes.size() << ", new " << new_bytes.size()
                << ", delivered " << delivered.size();
            tally.came_back_old += is_old ? 1 : 0;
            tally.came_back_new += is_new ? 1 : 0;
            tally.stray += stray_files();
            if (HasFailure()) {
                break;
            }
            if (is_new) {
                model_ = next;
            }
            std::size_t from = 0;
            for (const std::string& subject : subjects) {
                std::size_t end = delivered.find("\nFrom agent", from);
                end = end == std::string::npos ? delivered.size() : end + 1;
                model_.append_delivered(delivered.substr(from, end - from), "agent", subject);
                from = end;
            }
        }
        return tally;
    }

    void kill_within(const started_tool& started, double milliseconds) {
        std::uniform_real_distribution<double> delay(0.0, milliseconds);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay(random_)));
        ::kill(started.pid, SIGKILL);
    }

    void report_deletions(const char* what, const deletion_tally& tally) {
        RecordProperty("kills_survived", tally.kills);
        std::cout << "[ crash test ] " << what << ": " << tally.kills << " kills of d, "
                  << tally.next_command_kills << " of the next command while it put the folder "
                  << "right, " << tally.deliveries << " messages delivered meanwhile; the folder "
                  << "came back old " << tally.came_back_old << " times, new "
                  << tally.came_back_new << " times, each with every delivery; " << tally.finished
                  << " runs finished before their kill, " << tally.stray
                  << " stray files; an uninterrupted run took " << tally.typical_ms << " ms\n";
    }

    void report(const char* command, const kill_tally& tally) {
        RecordProperty("kills_survived", tally.kills);
        std::cout << "[ crash test ] " << command << ": " << tally.kills << " kills survived ("
                  << tally.landed_old << " left the old folder, " << tally.landed_new
                  << " the new one, " << tally.cut_short << " a cut-short addition), "
                  << tally.stray << " stray files; the last uninterrupted run took "
                  << tally.typical_ms << " ms\n";
    }

    std::uint32_t seed_ = 0;
    std::mt19937 random_;
    message_list model_;
};

TEST_F(Crash, KilledDeletionComesBackOldOrNewWithWhatWasDelivered) {
    deletion_tally tally = kill_deletions(
        [this](message_list& next) {
            std::size_t k = random_() % next.messages.size();
            std::vector<std::string> args = {
                "d", "mail.box", std::to_string(next.number(k)) + "!" + next.subjects[k] + ".eml"};
            next.erase(k);
            return args;
        },
        150);
    EXPECT_GT(tally.kills, 0);
    if (!HasFailure()) {
        report_deletions("d", tally);
    }
}

// A selection of three messages as a file manager gives it: their listed
// names in a list file.
TEST_F(Crash, KilledDeletionOfSeveralComesBackOldOrNewWithWhatWasDelivered) {
    deletion_tally tally = kill_deletions(
        [this](message_list& next) {
            std::set<std::size_t> picked;
            while (picked.size() < 3) {
                picked.insert(random_() % next.messages.size());
            }
            std::string names;
            for (std::size_t k : picked) {
                names += next.senders[k] + "/" + std::to_string(next.number(k)) + "!" +
                         next.subjects[k] + ".eml\n";
            }
            write("names", names);
            for (auto k = picked.rbegin(); k != picked.rend(); ++k) {
                next.erase(*k);
            }
            return std::vector<std::string>{"d", "mail.box", "@names"};
        },
        60);
    EXPECT_GT(tally.kills, 0);
    if (!HasFailure()) {
        report_deletions("d of several", tally);
    }
}

// An addition writes into the folder itself (its cost must not grow with the
// folder), so a kill in the middle of the copy leaves the message cut short
// at the end. What must hold is that the mail already there is untouched and
// nothing but a beginning of the addition follows it.
TEST_F(Crash, KilledAdditionNeverTouchesTheMailAlreadyThere) {
    start_with(generated_model(folder_bytes, 48));
    generated_folder message = generate_folder(message_file_bytes, 49);
    write("message.eml", message.bytes);
    kill_tally tally = kill_repeatedly(
        [&message](message_list& next) {
            next.append(message);
            return std::vector<std::string>{"a", "mail.box", "message.eml"};
        },
        [&message](const std::string& old_bytes, const std::string& new_bytes,
                   const std::string& now) {
            const std::string addition =
                separating_line_ends(old_bytes, added_line_end()) + message.bytes;
            if (now == old_bytes || now == new_bytes) {
                return false;
            }
            EXPECT_TRUE(now.size() > old_bytes.size() && now.size() < new_bytes.size() &&
                        now.compare(0, old_bytes.size(), old_bytes) == 0 &&
                        now.compare(old_bytes.size(), std::string::npos, addition, 0,
                                    now.size() - old_bytes.size()) == 0)
                << "killed a left a folder of " << now.size() << " bytes; old " << old_bytes.size()
                << ", new " << new_bytes.size();
            return true;
        });
    if (!HasFailure()) {
        report("a", tally);
    }
}

}  // namespace
}  // namespace quorlin_test
