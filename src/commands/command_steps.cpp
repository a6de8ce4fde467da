#include "commands/command_steps.h"

#include <cerrno>
#include <string>

#include "cli/report.h"
#include "cli/usage.h"
#include "commands/commands.h"
#include "commands/entry_name.h"

namespace quorlin {

void fail_with_usage(std::string_view file, int error_number) {
    print_usage();
    report_error(file, error_number);
}

unique_fd open_folder_or_fail(folder_mode mode, bool* created) {
    unique_fd folder = open_locked_folder(archive_path.c_str(), mode, created);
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

bool locate_message_or_fail(int folder, std::uint32_t number, message_span& span) {
    line_scanner scanner(folder);
    message_entry entry;
    selection_status status = select_message(
        scanner, number, span, [&entry](line_kind kind, std::string_view line, std::uint32_t n) {
            if (kind == line_kind::separator) {
                start_entry(entry, line, n);
            } else {
                take_header_line(entry, kind, line, n);
            }
        });
    if (status == selection_status::error) {
        report_error(archive_path.view(), scanner.error);
        return false;
    }
    if (status == selection_status::no_message) {
        report_failure(archive_path.view(), "no message starts at line " + std::to_string(number));
        return false;
    }
    // A listed name was right when it was listed; after a deletion the same
    // number can start another message, which must not be taken instead.
    if (!has_entry_shape(entry_path.view())) {
        return true;
    }
    name_text name;
    entry_name(entry, name);
    if (!names_entry(entry_path.view(), name.view())) {
        report_failure(entry_path.view(), "line " + std::to_string(number) + " now starts " +
                                              std::string(name.view()) +
                                              ".eml; list the folder again");
        return false;
    }
    return true;
}

}  // namespace quorlin
