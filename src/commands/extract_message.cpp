// The e command: copies one message into a file of its own, byte for byte.
#include <cerrno>
#include <string>

#include "cli/report.h"
#include "commands/command_steps.h"
#include "commands/commands.h"
#include "commands/folder_access.h"
#include "mailbox/line_scanner.h"
#include "mailbox/message_selection.h"

namespace quorlin {

namespace {

struct output_file {
    unique_fd fd;
    bool removable = false;  // a regular file this command created or emptied
};

// Creates the output, or empties an existing regular file; anything else
// (a device, a pipe) is opened as it is and never removed.
bool open_output(const char* path, output_file& out) {
    for (;;) {
        out.fd = unique_fd(os_create_exclusive(path));
        if (out.fd.valid()) {
            out.removable = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        out.fd = unique_fd(os_open_existing_for_write(path, false));
        if (!out.fd.valid()) {
            if (errno == ENOENT) {
                continue;  // removed since: create it after all
            }
            return false;
        }
        bool regular = false;
        if (!os_is_regular(out.fd.get(), regular)) {
            return false;
        }
        if (regular) {
            if (!os_truncate(out.fd.get(), 0)) {
                return false;
            }
            out.removable = true;
        }
        return true;
    }
}

}  // namespace

int extract_message() {
    unique_fd folder = open_folder_or_fail(folder_mode::read);
    std::uint32_t number = 0;
    if (!folder.valid() || !message_number_or_fail(number)) {
        return 1;
    }
    // Writing into the folder itself would empty it before it is read.
    file_identity folder_id, output_id;
    if (!os_identity(folder.get(), folder_id)) {
        report_error(archive_path.view(), errno);
        return 1;
    }
    if (os_path_identity(entry_path.c_str(), output_id) && output_id == folder_id) {
        report_failure(entry_path.view(), "is the folder itself");
        return 1;
    }

    output_file out;
    if (!open_output(entry_path.c_str(), out)) {
        fail_with_usage(entry_path.view(), errno);
        return 1;
    }

    line_scanner scanner(folder.get());
    block_writer writer(out.fd.get());
    scan_status status = skip_to_line(scanner, number, [](std::string_view) {});
    if (status == scan_status::line) {
        message_end_rule rule;
        std::string_view line;
        while ((status = read_line(scanner, line)) == scan_status::line) {
            if (rule.ends_message(line)) {
                break;
            }
            writer.write(line);
        }
    }

    std::string_view failed_file = entry_path.view();
    int error = 0;
    if (status == scan_status::error) {
        failed_file = archive_path.view();
        error = scanner.error;
    } else {
        if (writer.wrote_any() && writer.last_byte() != '\n') {
            writer.write(os_line_end);
        }
        if (!writer.flush()) {
            error = writer.error();
        } else if (!out.fd.close()) {
            error = errno;
        }
    }
    if (error != 0) {
        out.fd.reset();
        if (out.removable) {
            os_remove(entry_path.c_str());
        }
        report_error(failed_file, error);
        return 1;
    }
    return 0;
}

}  // namespace quorlin
