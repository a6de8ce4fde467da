// The e command: copies one message into a file of its own, byte for byte.
#include <cerrno>
#include <string>

#include "cli/report.h"
#include "commands/command_steps.h"
#include "commands/commands.h"
#include "commands/folder_access.h"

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
    // Nothing is created or emptied until the message is known to be there.
    message_span span;
    if (!locate_message_or_fail(folder.get(), number, span)) {
        return 1;
    }

    output_file out;
    if (!open_output(entry_path.c_str(), out)) {
        fail_with_usage(entry_path.view(), errno);
        return 1;
    }
    std::string_view failed_file = archive_path.view();
    bool copied = os_seek(folder.get(), span.start);
    if (copied) {
        // A copy fails on the output's side far more often (a full disk, a
        // size limit) than on the folder's, which was just read.
        failed_file = entry_path.view();
        copied = os_copy(folder.get(), out.fd.get(), span.end - span.start) &&
                 (span.ends_with_lf || os_write_all(out.fd.get(), os_line_end)) && out.fd.close();
    }
    if (!copied) {
        int error = errno;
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
