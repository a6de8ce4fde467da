#include "command_steps.h"

#include <cerrno>

#include "report.h"
#include "rewrite_in_place.h"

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

command_result open_folder(const std::string& folder_path, folder_mode mode,
                           locked_folder& folder) {
    // A journal found while holding a reader's lock was left by a run that
    // ended: a live one holds the writer's lock as long as its journal is
    // there. Readers let go and come back as writers to undo it, and so
    // does `a`, whose folder is open for appending, where no write lands
    // anywhere but at the end.
    std::optional<file_identity> made;
    for (int round = 0;; ++round) {
        if (command_result failed = lock_folder(folder_path, mode, folder)) {
            return failed;
        }
        if (folder.created) {
            made = folder.id;
        }
        folder.created = made && *made == folder.id;
        if (!journal_present(folder)) {
            return std::nullopt;
        }
        if (mode == folder_mode::update) {
            return recover_interrupted_removal(folder_path, folder);
        }
        folder.reset();
        locked_folder writer;
        if (command_result failed = lock_folder(folder_path, folder_mode::update, writer)) {
            failed->reason = "an interrupted deletion must be undone first: " + failed->reason;
            failed->usage_due = false;
            return failed;
        }
        if (command_result failed = recover_interrupted_removal(folder_path, writer)) {
            return failed;
        }
        if (round == 3) {
            return command_failure{folder_path, "interrupted deletions keep appearing"};
        }
    }
}

}  // namespace quorlin
