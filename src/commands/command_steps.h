// Steps the commands share, each returning the failure the command ends with
// (empty when the step succeeded).
#pragma once

#include <string>
#include <string_view>

#include "commands.h"
#include "folder_access.h"
#include "line_scanner.h"

namespace quorlin {

// "quorlin: <file>: <the text of error_number>"; `kind` is `call` where
// the file was named on the command line and cannot be opened or created.
command_failure failure_of(std::string_view file, int error_number,
                           failure_kind kind = failure_kind::system);
// Why `scanner` could not read `file` to its end.
command_failure failure_of_reading(std::string_view file, const line_scanner& scanner);

// Whether the folder open on `fd` reads as a mail folder, for a and v,
// which must not take another file (a picture, a document) for one: it is
// empty, or its first line that is not blank is a separator line. Earlier
// versions began a folder with empty lines, some programs with lines of
// white space, and some put a UTF-8 byte order mark before the first
// separator. Reads from the start, only as far as it must, and leaves the
// file's offset at its start.
command_result check_mail_folder(int fd, const std::string& folder_path);

// The folder, opened and locked for `mode` in `folder`. A deletion that was
// interrupted is undone first, under the locks of a writer, whatever the
// command: no command sees a folder half-rewritten.
command_result open_folder(const std::string& folder_path, folder_mode mode, locked_folder& folder);

}  // namespace quorlin
