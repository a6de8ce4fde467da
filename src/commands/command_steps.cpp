#include "command_steps.h"

#include <cerrno>

#include "entry_name.h"
#include "progress.h"

namespace quorlin {

command_failure failure_of(std::string_view file, int error_number) {
    return {std::string(file), os_error_text(error_number)};
}

command_failure failure_with_usage(std::string_view file, int error_number) {
    command_failure failure = failure_of(file, error_number);
    failure.usage_due = true;
    return failure;
}

command_result open_folder(const std::string& folder_path, folder_mode mode, unique_fd& folder,
                           bool* created) {
    folder = open_locked_folder(folder_path.c_str(), mode, created);
    if (!folder.valid()) {
        return failure_with_usage(folder_path, errno);
    }
    return std::nullopt;
}

command_result message_number(std::string_view entry_file, std::uint32_t& number) {
    if (parse_message_number(entry_file, number)) {
        return std::nullopt;
    }
    return command_failure{std::string(entry_file), "name does not begin with a message number",
                           true};
}

command_result locate_message(int folder, std::string_view folder_path, std::string_view entry_file,
                              std::uint32_t number, message_span& span, progress_line& progress) {
    std::uint64_t size = 0;
    os_size(folder, size);  // only for the progress line: 0 shows no figures
    progress.begin_step("reading", size);
    line_scanner scanner(folder);
    scanner.report_progress_to(&progress);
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
        return failure_of(folder_path, scanner.error());
    }
    if (status == selection_status::no_message) {
        return command_failure{std::string(folder_path),
                               "no message starts at line " + std::to_string(number)};
    }
    // A listed name was right when it was listed; after a deletion the same
    // number can start another message, which must not be taken instead.
    if (!has_entry_shape(entry_file)) {
        return std::nullopt;
    }
    name_text name;
    entry_name(entry, name);
    if (!names_entry(entry_file, name.view())) {
        return command_failure{std::string(entry_file),
                               "line " + std::to_string(number) + " now starts " +
                                   std::string(name.view()) + ".eml; list the folder again"};
    }
    return std::nullopt;
}

}  // namespace quorlin
