// Steps the commands share, each reporting its own failure the way the
// command line promises: the usage text on standard output and one line on
// standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/folder_access.h"
#include "mailbox/message_selection.h"

namespace quorlin {

// The usage text and "quorlin: <file>: <reason of error_number>".
void fail_with_usage(std::string_view file, int error_number);

// The folder named on the command line, opened and locked for `mode`; an
// invalid descriptor after reporting the failure. `created` (if given) says
// whether this run created the folder.
unique_fd open_folder_or_fail(folder_mode mode, bool* created = nullptr);

// The number at the start of the entry name; false after reporting that
// there is none.
bool message_number_or_fail(std::uint32_t& number);

// Where the message that starts at line `number` of the folder lies, read
// from the folder's start. False after reporting that no message starts
// there, that a name of the listing's shape names another entry now (the
// folder changed since it was listed), or that the folder cannot be read.
bool locate_message_or_fail(int folder, std::uint32_t number, message_span& span);

}  // namespace quorlin
