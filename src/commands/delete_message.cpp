// The d command: rewrites the folder without the named messages. The new folder is
// written beside the old one and put in its place in one atomic replace, so
// the folder is at every moment either the old one or the new one.
#include <cerrno>
#include <string>
#include <vector>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "named_entries.h"
#include "progress.h"
#include "temp_files.h"

namespace quorlin {

namespace {

// A temporary file that is removed unless it was put in the folder's place.
class temporary_file {
  public:
    temporary_file() = default;
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() { discard(); }

    bool create_beside(const char* target) {
        // Left by runs killed before their replace; we hold the lock, so no
        // other run is writing one now.
        os_remove_stale_temps(target);
        fd = unique_fd(os_create_temp_beside(target, path_));
        if (!fd.valid()) {
            path_.clear();
            return false;
        }
        return true;
    }
    bool replace(const char* target) {
        if (!os_replace(path_.c_str(), target)) {
            return false;
        }
        os_forget_on_interrupt();
        path_.clear();
        return true;
    }
    void discard() {
        fd.reset();
        if (!path_.empty()) {
            int saved = errno;
            os_remove(path_.c_str());
            os_forget_on_interrupt();
            errno = saved;
            path_.clear();
        }
    }

    unique_fd fd;

  private:
    std::string path_;
};

}  // namespace

command_outcome delete_message(const std::string& folder_path,
                               const std::vector<std::string>& entries) {
    unique_fd folder;
    if (command_result failed = open_folder(folder_path, folder_mode::update, folder)) {
        return {*failed};
    }
    // A folder reached through a link stays a link: its target is replaced.
    std::string target;
    temporary_file temp;
    if (!os_resolve_links(folder_path.c_str(), target) || !temp.create_beside(target.c_str())) {
        return {failure_with_usage(folder_path, errno)};
    }
    // What lies between the messages goes across in large blocks, untouched,
    // as soon as the message after it is found: the copying (and the disk's
    // writing) goes on while the rest of the folder is read. If a name is
    // refused later, the temporary file goes, and the folder is as it was.
    // The folder's offset is put back after each copy: where the folder is
    // read rather than mapped, the reading goes on from there.
    std::uint64_t kept_from = 0;
    int copy_error = 0;
    auto keep_up_to = [&](const message_span& span) {
        std::uint64_t reading_at = 0;
        if (copy_error == 0 &&
            (!os_offset(folder.get(), reading_at) || !os_seek(folder.get(), kept_from) ||
             !os_copy(folder.get(), temp.fd.get(), span.start - kept_from) ||
             !os_seek(folder.get(), reading_at))) {
            copy_error = errno != 0 ? errno : EIO;
        }
        kept_from = span.end;
    };
    progress_line progress(folder_path);
    std::vector<chosen_message> chosen;
    command_failures refusals;
    if (command_result failed = choose_messages(folder.get(), folder_path, entries, nullptr,
                                                progress, chosen, refusals, keep_up_to)) {
        return {*failed};
    }
    // A failed copy comes first: after it, the reading may have gone astray.
    if (copy_error != 0) {
        return {failure_of(folder_path, copy_error)};
    }
    if (!refusals.empty()) {
        return refusals;
    }
    std::uint64_t size = 0;
    if (!os_size(folder.get(), size)) {
        return {failure_of(folder_path, errno)};
    }
    progress.begin_step("copying", size - kept_from);
    if (!os_seek(folder.get(), kept_from) ||
        !os_copy(folder.get(), temp.fd.get(), copy_to_end, progress.callback()) ||
        !os_copy_permissions(folder.get(), temp.fd.get())) {
        return {failure_of(folder_path, errno)};
    }
    progress.begin_step("syncing", 0);
    if (!os_sync(temp.fd.get()) || !temp.fd.close() ||
        (!os_replaces_open_files && !folder.close()) || !temp.replace(target.c_str())) {
        return {failure_of(folder_path, errno)};
    }
    // The replace itself has happened; this only makes it durable sooner.
    os_sync_directory_of(target.c_str());
    return {};
}

}  // namespace quorlin
