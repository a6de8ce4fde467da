// The e command: copies one message into a file of its own, byte for byte.
#include <cerrno>
#include <string>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "progress.h"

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
        out.fd = unique_fd(os_open_existing_for_write(path));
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

command_result extract_message(const std::string& folder_path, const std::string& entry_file) {
    unique_fd folder;
    if (command_result failed = open_folder(folder_path, folder_mode::read, folder)) {
        return failed;
    }
    std::uint32_t number = 0;
    if (command_result failed = message_number(entry_file, number)) {
        return failed;
    }
    // Writing into the folder itself would empty it before it is read.
    file_identity folder_id, output_id;
    if (!os_identity(folder.get(), folder_id)) {
        return failure_of(folder_path, errno);
    }
    if (os_path_identity(entry_file.c_str(), output_id) && output_id == folder_id) {
        return command_failure{entry_file, "is the folder itself"};
    }
    // Nothing is created or emptied until the message is known to be there.
    progress_line progress(folder_path);
    message_span span;
    if (command_result failed =
            locate_message(folder.get(), folder_path, entry_file, number, span, progress)) {
        return failed;
    }

    output_file out;
    if (!open_output(entry_file.c_str(), out)) {
        return failure_with_usage(entry_file, errno);
    }
    std::string_view failed_file = folder_path;
    bool copied = os_seek(folder.get(), span.start);
    if (copied) {
        // A copy fails on the output's side far more often (a full disk, a
        // size limit) than on the folder's, which was just read.
        failed_file = entry_file;
        progress.begin_step("copying", span.end - span.start);
        copied = os_copy(folder.get(), out.fd.get(), span.end - span.start, &progress) &&
                 (span.ends_with_lf || os_write_all(out.fd.get(), os_line_end)) && out.fd.close();
    }
    if (!copied) {
        int error = errno;
        out.fd.reset();
        if (out.removable) {
            os_remove(entry_file.c_str());
        }
        return failure_of(failed_file, error);
    }
    return std::nullopt;
}

}  // namespace quorlin
