// The commands the front end dispatches to. Each takes the names it was
// given, does its pass, and says how it ended; the front end alone prints
// what went wrong and sets the exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin {

// Every name reaches a command cut to its first 255 bytes (where names are
// UTF-8, to the whole characters that fit in them).
inline constexpr std::size_t name_limit = 255;

// Why a command failed: "quorlin: <file>: <reason>" on standard error.
struct command_failure {
    std::string file;
    std::string reason;
    // The failure may come from how the tool was called (a file that cannot
    // be opened or created, a name without a number): the usage text goes
    // to standard output before the reasons.
    bool usage_due = false;
};

// One step's outcome: empty when it succeeded.
using command_result = std::optional<command_failure>;
// A command's outcome: one failure per line on standard error, in the order
// of the names they concern; empty when the command succeeded.
using command_failures = std::vector<command_failure>;

// How a command ended: its failures, and a fixed message that goes to
// standard output ahead of the usage text (scripts compare it whole).
struct command_outcome {
    command_failures failures;
    std::string_view notice;

    command_outcome() = default;
    command_outcome(command_failures f, std::string_view n = {})
        : failures(std::move(f)), notice(n) {}
    command_outcome(command_failure f) : failures{std::move(f)} {}

    bool succeeded() const { return failures.empty(); }
    // Whether the usage text goes before the reasons.
    bool usage_due() const {
        for (const command_failure& failure : failures) {
            if (failure.usage_due) {
                return true;
            }
        }
        return false;
    }
};

// Paths are as given on the command line. `entries` name entries of the
// listing (by their numbers, as listed names, or as sender folders);
// extraction writes each message into a file of the entry's last
// component. `message_files` hold the messages to append, in order.
command_outcome list_archive(const std::string& folder_path);
// The listing for file managers and scripts: one line per message with its
// size, its date as numbers and its entry name.
command_outcome list_archive_with_sizes(const std::string& folder_path);
command_outcome extract_message(const std::string& folder_path,
                                const std::vector<std::string>& entries);
command_outcome delete_message(const std::string& folder_path,
                               const std::vector<std::string>& entries);
command_outcome add_message(const std::string& folder_path,
                            const std::vector<std::string>& message_files);

}  // namespace quorlin
