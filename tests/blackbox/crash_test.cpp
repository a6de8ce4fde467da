// Kills d and a with SIGKILL at random moments on a large folder. After
// every kill the folder must be exactly the old one or exactly the new one,
// and whatever a killed run left behind must not stop the next run.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The large folder, built once: deterministic, so a failing seed replays.
const message_list& large_folder() {
    static const message_list model = [] {
        message_list m;
        m.append(generate_folder(folder_bytes, 48));
        return m;
    }();
    return model;
}

struct kill_tally {
    int kills = 0;
    int landed_old = 0;
    int landed_new = 0;
    int cut_short = 0;  // additions that left part of the message behind
    int stray = 0;      // temporary files left by kills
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
        model_ = large_folder();
        write("mail.box", model_.bytes());
    }

    // Removes what killed runs left beside the folder, once the next run has
    // shown that it does not get in the way; a copy of a large folder each,
    // they would otherwise fill the disk's write queue for the later rounds.
    int remove_leftovers() {
        int n = 0;
        for (const std::string& name : entries()) {
            if (name.rfind("mail.box.quorlin-", 0) == 0) {
                fs::remove(path(name));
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
            tally.stray += remove_leftovers();
            if (HasFailure()) {
                break;
            }
            model_ = next;
        }
        EXPECT_GT(tally.kills, 0);
        return tally;
    }

    void report(const char* command, const kill_tally& tally) {
        RecordProperty("kills_survived", tally.kills);
        std::cout << "[ crash test ] " << command << ": " << tally.kills << " kills survived ("
                  << tally.landed_old << " left the old folder, " << tally.landed_new
                  << " the new one, " << tally.cut_short << " a cut-short addition), "
                  << tally.stray << " stray temporary files; the last uninterrupted run took "
                  << tally.typical_ms << " ms\n";
    }

    std::uint32_t seed_ = 0;
    std::mt19937 random_;
    message_list model_;
};

// What a killed d may leave: exactly the old folder or the new one.
bool exactly_old_or_new(const std::string& old_bytes, const std::string& new_bytes,
                        const std::string& now) {
    EXPECT_TRUE(now == old_bytes || now == new_bytes)
        << "killed d left a folder of " << now.size() << " bytes; old " << old_bytes.size()
        << ", new " << new_bytes.size();
    return false;
}

TEST_F(Crash, KilledDeletionLeavesExactlyTheOldOrTheNewFolder) {
    kill_tally tally = kill_repeatedly(
        [this](message_list& next) {
            std::size_t k = random_() % next.messages.size();
            std::vector<std::string> args = {
                "d", "mail.box", std::to_string(next.number(k)) + "!" + next.subjects[k] + ".eml"};
            next.erase(k);
            return args;
        },
        exactly_old_or_new);
    if (!HasFailure()) {
        report("d", tally);
    }
}

// A selection of three messages as a file manager gives it: their listed
// names in a list file.
TEST_F(Crash, KilledDeletionOfSeveralLeavesExactlyTheOldOrTheNewFolder) {
    kill_tally tally = kill_repeatedly(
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
        exactly_old_or_new);
    if (!HasFailure()) {
        report("d of several", tally);
    }
}

// An addition writes into the folder itself (its cost must not grow with the
// folder), so a kill in the middle of the copy leaves the message cut short
// at the end. What must hold is that the mail already there is untouched and
// nothing but a beginning of the addition follows it.
TEST_F(Crash, KilledAdditionNeverTouchesTheMailAlreadyThere) {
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
