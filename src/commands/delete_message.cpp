// The d command: rewrites the folder without one message. The new folder is
// written beside the old one and put in its place in one atomic replace, so
// the folder is at every moment either the old one or the new one.
#include <cerrno>
#include <string>

#include "cli/report.h"
#include "commands/command_steps.h"
#include "commands/commands.h"
#include "commands/folder_access.h"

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
        os_remove_on_interrupt(path_);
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

int delete_message() {
    unique_fd folder = open_folder_or_fail(folder_mode::update);
    std::uint32_t number = 0;
    if (!folder.valid() || !message_number_or_fail(number)) {
        return 1;
    }
    message_span span;
    if (!locate_message_or_fail(folder.get(), number, span)) {
        return 1;
    }
    // A folder reached through a link stays a link: its target is replaced.
    std::string target;
    temporary_file temp;
    if (!os_resolve_links(archive_path.c_str(), target) || !temp.create_beside(target.c_str())) {
        fail_with_usage(archive_path.view(), errno);
        return 1;
    }

    // What comes before the message and what follows it go across in large
    // blocks, untouched.
    if (!os_seek(folder.get(), 0) || !os_copy(folder.get(), temp.fd.get(), span.start) ||
        !os_seek(folder.get(), span.end) || !os_copy(folder.get(), temp.fd.get(), copy_to_end) ||
        !os_copy_permissions(folder.get(), temp.fd.get()) || !os_sync(temp.fd.get()) ||
        !temp.fd.close() || (!os_replaces_open_files && !folder.close()) ||
        !temp.replace(target.c_str())) {
        report_error(archive_path.view(), errno);
        return 1;
    }
    // The replace itself has happened; this only makes it durable sooner.
    os_sync_directory_of(target.c_str());
    return 0;
}

}  // namespace quorlin
