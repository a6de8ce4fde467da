// Steps the commands share, each returning the failure the command ends with
// (empty when the step succeeded).
#pragma once

#include <string>
#include <string_view>

#include "commands.h"
#include "folder_access.h"
#include "line_scanner.h"

namespace quorlin {

// "quorlin: <file>: <the text of error_number>".
command_failure failure_of(std::string_view file, int error_number);
// The same after the usage text.
command_failure failure_with_usage(std::string_view file, int error_number);
// Why `scanner` could not read `file` to its end.
command_failure failure_of_reading(std::string_view file, const line_scanner& scanner);

// Why a file that is no mail folder is refused by a and v.
inline constexpr std::string_view not_a_folder_reason =
    "not a mail folder: its first line that is not blank is no \"From \" line";

// The folder, opened and locked for `mode` in `folder`. A deletion that was
// interrupted is undone first, under the locks of a writer, whatever the
// command: no command sees a folder half-rewritten.
command_result open_folder(const std::string& folder_path, folder_mode mode, locked_folder& folder);

}  // namespace quorlin
