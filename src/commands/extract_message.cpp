// The e command: copies each named message into a file of its own, byte for
// byte.
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "named_entries.h"
#include "progress.h"
#include "temp_files.h"
#include "temp_names.h"

namespace quorlin {

namespace {

// A new owner-only file in the directory of `target`, which takes its
// place once written: so e never writes through a symbolic link or into
// the file another name shares, and a failed write leaves the target as it
// was. Its name is short, so that any target's directory can hold it.
unique_fd create_beside(std::string_view target, std::string& path) {
    std::random_device random;
    const std::string directory(target.substr(0, name_start_of(target)));
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = directory + ".quorlin-e-";
        for (std::size_t i = 0; i < temp_suffix_length; ++i) {
            path += temp_digits[random() % temp_digits.size()];
        }
        unique_fd fd(os_create_removed_on_interrupt(path));
        if (fd.valid() || errno != EEXIST) {
            return fd;
        }
    }
    return unique_fd();
}

// The written files, removed again unless they all took their names.
struct written_files {
    std::vector<std::string> paths;
    ~written_files() {
        for (const std::string& path : paths) {
            if (path.empty()) {
                continue;  // took its name
            }
            os_remove(path.c_str());
            os_forget_on_interrupt(path);
        }
    }
};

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
    const selection_plan plan = plan_selection(entries);
    found_entries found;
    if (command_result failed =
            scan_for_plan(folder.get(), folder_path, plan, true, progress, found)) {
        return {*failed};
    }
    selection settled = settle_names(plan, found, folder_path, &folder_id);
    if (!settled.refusals.empty()) {
        return settled.refusals;
    }
    const std::vector<chosen_message>& chosen = settled.chosen;

    // Every message goes into a new file first; only once all are written
    // do they take their names.
    written_files written;
    written.paths.reserve(chosen.size());
    auto fail = [](std::string_view file, int error) -> command_failures {
        return {failure_of(file, error)};
    };
    for (const chosen_message& message : chosen) {
        const std::string& name = message.output;
        // No file can take a directory's name.
        if (os_is_directory(name.c_str())) {
            return {failure_of(name, EISDIR, failure_kind::call)};
        }
        std::string temp;
        unique_fd out = create_beside(name, temp);
        if (!out.valid()) {
            return {failure_of(name, errno, failure_kind::call)};
        }
        written.paths.push_back(temp);
        const message_span& span = message.span;
        if (!os_seek(folder.get(), span.start)) {
            return fail(folder_path, errno);
        }
        // A copy fails on the output's side far more often (a full disk, a
        // size limit) than on the folder's, which was just read.
        progress.begin_step("copying", span.end - span.start);
        if (!os_copy(folder.get(), out.get(), span.end - span.start, progress.callback()) ||
            (!span.ends_with_lf && !os_write_all(out.get(), os_line_end)) ||
            !os_set_modified_time(out.get(), message.modified) || !out.close()) {
            return fail(name, errno);
        }
    }
    // The names that were free before: taken back if a later one cannot
    // be given (a directory stands there).
    std::vector<const std::string*> made;
    undo_on_exit take_back([&] {
        for (const std::string* name : made) {
            os_remove(name->c_str());
        }
    });
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::string& name = chosen[i].output;
        file_identity existing;
        bool was_free = !os_path_identity(name.c_str(), existing) && errno == ENOENT;
        if (!os_replace(written.paths[i].c_str(), name.c_str())) {
            return fail(name, errno);
        }
        os_forget_on_interrupt(written.paths[i]);
        written.paths[i].clear();
        if (was_free) {
            made.push_back(&name);
        }
    }
    take_back.keep();
    return {};
}

}  // namespace quorlin
