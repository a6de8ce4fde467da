// The e command: copies each named message into a file of its own, byte for
// byte.
#include <cerrno>
#include <string>
#include <vector>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "named_entries.h"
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
        out.fd = unique_fd(os_open(path, file_access::write_only, file_disposition::create_new));
        if (out.fd.valid()) {
            out.removable = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        out.fd = unique_fd(os_open(path, file_access::write_only));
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

command_outcome extract_message(const std::string& folder_path,
                                const std::vector<std::string>& entries) {
    locked_folder locked;
    if (command_result failed = open_folder(folder_path, folder_mode::read, locked)) {
        return {*failed};
    }
    const unique_fd& folder = locked.fd;
    const file_identity folder_id = locked.id;
    // Nothing is created or emptied until every name is known to be right.
    progress_line progress(folder_path);
    std::vector<chosen_message> chosen;
    command_failures refusals;
    if (command_result failed = choose_messages(folder.get(), folder_path, entries, &folder_id,
                                                progress, chosen, refusals)) {
        return {*failed};
    }
    if (!refusals.empty()) {
        return refusals;
    }

    // The files this run made or emptied, removed again if any write fails.
    // Room for all is made first, so that noting a file never allocates.
    std::vector<const std::string*> written;
    written.reserve(chosen.size());
    undo_on_exit remove_written([&] {
        for (const std::string* path : written) {
            os_remove(path->c_str());
        }
    });
    auto fail = [](std::string_view file, int error) -> command_failures {
        return {failure_of(file, error)};
    };
    for (const chosen_message& message : chosen) {
        const std::string& name = message.output;
        output_file out;
        if (!open_output(name.c_str(), out)) {
            command_failures failed = fail(name, errno);
            failed.front().usage_due = true;
            return failed;
        }
        if (out.removable) {
            written.push_back(&name);
        }
        const message_span& span = message.span;
        if (!os_seek(folder.get(), span.start)) {
            int error = errno;
            out.fd.reset();
            return fail(folder_path, error);
        }
        // A copy fails on the output's side far more often (a full disk, a
        // size limit) than on the folder's, which was just read.
        progress.begin_step("copying", span.end - span.start);
        if (!os_copy(folder.get(), out.fd.get(), span.end - span.start, progress.callback()) ||
            (!span.ends_with_lf && !os_write_all(out.fd.get(), os_line_end)) || !out.fd.close()) {
            int error = errno;
            out.fd.reset();
            return fail(name, error);
        }
    }
    remove_written.keep();
    return {};
}

}  // namespace quorlin
