#include "commands/command_steps.h"

#include <cerrno>

#include "cli/report.h"
#include "cli/usage.h"
#include "commands/commands.h"
#include "mailbox/message_selection.h"

namespace quorlin {

void fail_with_usage(std::string_view file, int error_number) {
    print_usage();
    report_error(file, error_number);
}

unique_fd open_folder_or_fail(folder_mode mode) {
    unique_fd folder = open_locked_folder(archive_path.c_str(), mode);
    if (!folder.valid()) {
        fail_with_usage(archive_path.view(), errno);
    }
    return folder;
}

bool message_number_or_fail(std::uint32_t& number) {
    if (parse_message_number(entry_path.view(), number)) {
        return true;
    }
    print_usage();
    report_failure(entry_path.view(), "name does not begin with a message number");
    return false;
}

}  // namespace quorlin
