#include "command_steps.h"

#include <cerrno>

#include "report.h"
#include "rewrite_in_place.h"

namespace quorlin {

command_failure failure_of(std::string_view file, int error_number, failure_kind kind) {
    return {std::string(file), os_error_text(error_number), kind};
}

command_failure failure_of_reading(std::string_view file, const line_scanner& scanner) {
    if (scanner.shrank()) {
        return {std::string(file), "folder shrank while being read"};
    }
    return failure_of(file, scanner.error());
}

command_result check_mail_folder(int fd, const std::string& folder_path) {
    if (!os_seek(fd, 0)) {
        return failure_of(folder_path, errno);
    }
    bool is_folder = true;
    {
        line_scanner scanner(fd, reading::blocks_only);
        std::string_view line;
        scan_status status;
        while ((status = scanner.read_line(line)) == scan_status::line) {
            constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
            if (scanner.line_number() == 1 && line.starts_with(byte_order_mark)) {
                line.remove_prefix(byte_order_mark.size());
            }
            if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                is_folder = scanner.line_begins_text() && is_separator_line(line, true);
                break;
            }
        }
        if (status == scan_status::error) {
            return failure_of_reading(folder_path, scanner);
        }
    }
    if (!os_seek(fd, 0)) {
        return failure_of(folder_path, errno);
    }
    if (!is_folder) {
        return command_failure{
            folder_path,
            "not a mail folder: its first line that is not blank is no \"From \" line"};
    }
    return std::nullopt;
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
        // The folder did open: what keeps it from being undone is no
        // fault of the call.
        if (command_result failed = lock_folder(folder_path, folder_mode::update, writer)) {
            return command_failure{
                folder_path, "an interrupted deletion must be undone first: " + failed->reason,
                failure_kind::system};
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
