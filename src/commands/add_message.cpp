// The a command: appends a message file to the folder, all or nothing.
#include <cerrno>

#include "cli/report.h"
#include "commands/command_steps.h"
#include "commands/commands.h"
#include "commands/folder_access.h"
#include "mailbox/line_scanner.h"

namespace quorlin {

namespace {

constexpr std::string_view not_found_message = "Email in file not found";

// Whether the file holds a message in folder form: a separator line, then a
// sender and a subject header line. `error` on a read failure.
scan_status check_message(int fd, bool& found) {
    line_scanner scanner(fd);
    unsigned separators = 0, senders = 0, subjects = 0;
    found = false;
    std::string_view line;
    scan_status status;
    while ((status = read_line(scanner, line)) == scan_status::line) {
        keyword k = classify_line(line);
        if (k == keyword::separator && senders == 0 && subjects == 0) {
            ++separators;
        }
        if (k == keyword::sender && separators > 0) {
            ++senders;
        }
        if (k == keyword::subject && separators > 0) {
            ++subjects;
        }
        if (separators > 0 && senders > 0 && subjects > 0) {
            found = true;
            return scan_status::end;
        }
    }
    if (status == scan_status::error) {
        errno = scanner.error;
    }
    return status;
}

// Appends the two line ends and the whole message file, and makes it durable.
bool append_message(int folder, int message) {
    std::string separator;
    separator += os_line_end;
    separator += os_line_end;
    return os_seek(message, 0) && os_write_all(folder, separator) &&
           os_copy_rest(message, folder) && os_sync(folder);
}

// After a failed close the lock is gone: cut the folder back only when it is
// still the file we wrote and nobody has appended since.
void undo_after_close(file_identity folder_id, std::uint64_t saved_size, std::uint64_t our_end) {
    unique_fd again = open_locked_folder(archive_path.c_str(), folder_mode::update);
    file_identity id;
    std::uint64_t size = 0;
    if (again.valid() && os_identity(again.get(), id) && id == folder_id &&
        os_size(again.get(), size) && size == our_end) {
        os_truncate(again.get(), saved_size);
        os_sync(again.get());
    }
}

}  // namespace

int add_message() {
    unique_fd folder = open_folder_or_fail(folder_mode::append_create);
    if (!folder.valid()) {
        return 1;
    }
    unique_fd message(os_open_read(entry_path.c_str()));
    if (!message.valid()) {
        fail_with_usage(entry_path.view(), errno);
        return 1;
    }
    // Copying the folder onto itself would read back its own output.
    file_identity folder_id, message_id;
    if (!os_identity(folder.get(), folder_id) || !os_identity(message.get(), message_id)) {
        report_error(archive_path.view(), errno);
        return 1;
    }
    if (folder_id == message_id) {
        report_failure(entry_path.view(), "is the folder itself");
        return 1;
    }

    bool found = false;
    if (check_message(message.get(), found) == scan_status::error) {
        report_error(entry_path.view(), errno);
        return 1;
    }
    if (!found) {
        os_write_stdout(not_found_message);
        report_failure(entry_path.view(),
                       "no message with a separator, a sender and a subject line");
        return 1;
    }

    std::uint64_t saved_size = 0;
    if (!os_size(folder.get(), saved_size)) {
        report_error(archive_path.view(), errno);
        return 1;
    }
    if (!append_message(folder.get(), message.get())) {
        int error = errno;
        os_truncate(folder.get(), saved_size);
        os_sync(folder.get());
        report_error(archive_path.view(), error);
        return 1;
    }
    std::uint64_t our_end = saved_size;
    os_size(folder.get(), our_end);
    if (!folder.close()) {
        int error = errno;
        undo_after_close(folder_id, saved_size, our_end);
        report_error(archive_path.view(), error);
        return 1;
    }
    return 0;
}

}  // namespace quorlin
