// The four commands the front end dispatches to. Each takes the names it was
// given, does its one pass, and says how it ended; the front end reports a
// failure and sets the exit status.
#pragma once

#include <optional>
#include <string>

namespace quorlin {

// Why a command failed: "quorlin: <file>: <reason>" on standard error.
struct command_failure {
    std::string file;
    std::string reason;
    // The failure may come from how the tool was called (a file that cannot
    // be opened or created, a name without a number): the usage text goes
    // to standard output before the reason.
    bool usage_due = false;
};

// Empty when the command succeeded.
using command_result = std::optional<command_failure>;

// Paths are as given on the command line. `entry_file` names an entry of the
// listing (its message number first) and, for extraction, the file the
// message is copied into; `message_file` holds the message to append.
command_result list_archive(const std::string& folder_path);
command_result extract_message(const std::string& folder_path, const std::string& entry_file);
command_result delete_message(const std::string& folder_path, const std::string& entry_file);
command_result add_message(const std::string& folder_path, const std::string& message_file);

}  // namespace quorlin
