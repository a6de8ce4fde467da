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

// What a failure is, from which the front end decides what goes with its
// line on standard error.
enum class failure_kind {
    refused,  // the folder, a name or a file is not what the command needs
    system,   // a system call failed; the reason is its error text
    // From how the tool was called: a file named on the command line that
    // cannot be opened or created, a name without a number. The usage text
    // goes first.
    call,
    // A message file that holds no message; a fixed notice goes first.
    no_message,
};

// Why a command failed: "quorlin: <file>: <reason>" on standard error.
struct command_failure {
    std::string file;
    std::string reason;
    failure_kind kind = failure_kind::refused;
};

// One step's outcome: empty when it succeeded.
using command_result = std::optional<command_failure>;
// A command's outcome: one failure per line on standard error, in the order
// of the names they concern; empty when the command succeeded.
using command_failures = std::vector<command_failure>;
using command_outcome = command_failures;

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
