#include "command_steps.h"

#include <cerrno>

#include "report.h"

namespace quorlin {

command_failure failure_of(std::string_view file, int error_number) {
    return {std::string(file), os_error_text(error_number)};
}

command_failure failure_with_usage(std::string_view file, int error_number) {
    command_failure failure = failure_of(file, error_number);
    failure.usage_due = true;
    return failure;
}

command_failure failure_of_reading(std::string_view file, const line_scanner& scanner) {
    if (scanner.shrank()) {
        return {std::string(file), "folder shrank while being read"};
    }
    return failure_of(file, scanner.error());
}

command_result open_folder(const std::string& folder_path, folder_mode mode, unique_fd& folder,
                           bool* created) {
    folder = open_locked_folder(folder_path.c_str(), mode, created);
    if (!folder.valid()) {
        return failure_with_usage(folder_path, errno);
    }
    return std::nullopt;
}

}  // namespace quorlin
