// Steps the commands share, each returning the failure the command ends with
// (empty when the step succeeded).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands.h"
#include "folder_access.h"
#include "message_selection.h"

namespace quorlin {

// "quorlin: <file>: <the text of error_number>".
command_failure failure_of(std::string_view file, int error_number);
// The same after the usage text.
command_failure failure_with_usage(std::string_view file, int error_number);

// The folder, opened and locked for `mode`, in `folder`. `created` (if given)
// says whether this run created it.
command_result open_folder(const std::string& folder_path, folder_mode mode, unique_fd& folder,
                           bool* created = nullptr);

// The number at the start of the entry's file name.
command_result message_number(std::string_view entry_file, std::uint32_t& number);

// Where the message that starts at line `number` of the folder lies, read
// from the folder's start. Fails when no message starts there, when a name
// of the listing's shape names another entry now (the folder changed since
// it was listed), or when the folder cannot be read. The reading is shown
// on `progress`.
command_result locate_message(int folder, std::string_view folder_path, std::string_view entry_file,
                              std::uint32_t number, message_span& span, progress_line& progress);

}  // namespace quorlin
