// The d command: rewrites the folder without one message. The new folder is
// written beside the old one and put in its place in one atomic replace, so
// the folder is at every moment either the old one or the new one.
#include <cerrno>
#include <string>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "progress.h"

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

command_result delete_message(const std::string& folder_path, const std::string& entry_file) {
    unique_fd folder;
    if (command_result failed = open_folder(folder_path, folder_mode::update, folder)) {
        return failed;
    }
    std::uint32_t number = 0;
    if (command_result failed = message_number(entry_file, number)) {
        return failed;
    }
    progress_line progress(folder_path);
    message_span span;
    if (command_result failed =
            locate_message(folder.get(), folder_path, entry_file, number, span, progress)) {
        return failed;
    }
    // A folder reached through a link stays a link: its target is replaced.
    std::string target;
    temporary_file temp;
    if (!os_resolve_links(folder_path.c_str(), target) || !temp.create_beside(target.c_str())) {
        return failure_with_usage(folder_path, errno);
    }

    // What comes before the message and what follows it go across in large
    // blocks, untouched.
    std::uint64_t size = 0;
    if (!os_size(folder.get(), size)) {
        return failure_of(folder_path, errno);
    }
    progress.begin_step("copying", size - (span.end - span.start));
    if (!os_seek(folder.get(), 0) || !os_copy(folder.get(), temp.fd.get(), span.start, &progress) ||
        !os_seek(folder.get(), span.end) ||
        !os_copy(folder.get(), temp.fd.get(), copy_to_end, &progress) ||
        !os_copy_permissions(folder.get(), temp.fd.get())) {
        return failure_of(folder_path, errno);
    }
    progress.begin_step("syncing", 0);
    if (!os_sync(temp.fd.get()) || !temp.fd.close() ||
        (!os_replaces_open_files && !folder.close()) || !temp.replace(target.c_str())) {
        return failure_of(folder_path, errno);
    }
    // The replace itself has happened; this only makes it durable sooner.
    os_sync_directory_of(target.c_str());
    return std::nullopt;
}

}  // namespace quorlin
