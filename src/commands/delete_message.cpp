// The d command: rewrites the folder without one message. The new folder is
// written beside the old one and put in its place in one atomic replace, so
// the folder is at every moment either the old one or the new one.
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
    // A folder reached through a link stays a link: its target is replaced.
    std::string target;
    temporary_file temp;
    if (!os_resolve_links(archive_path.c_str(), target) || !temp.create_beside(target.c_str())) {
        fail_with_usage(archive_path.view(), errno);
        return 1;
    }

    line_scanner scanner(folder.get());
    block_writer writer(temp.fd.get());
    scan_status status =
        skip_to_line(scanner, number, [&writer](std::string_view line) { writer.write(line); });
    bool dropped_any = false;
    if (status == scan_status::line) {
        message_end_rule rule;
        std::string_view line;
        while ((status = read_line(scanner, line)) == scan_status::line) {
            if (rule.ends_message(line)) {
                writer.write(line);
                break;
            }
            dropped_any = true;
        }
    }
    if (status == scan_status::error) {
        report_error(archive_path.view(), scanner.error);
        return 1;
    }
    if (!dropped_any) {
        return 0;  // nothing selected: the folder stays as it is
    }

    // The rest of the folder goes across in large blocks, untouched.
    writer.write(unread_bytes(scanner));
    int error = 0;
    if (!writer.flush()) {
        error = writer.error();
    } else if (!os_copy_rest(folder.get(), temp.fd.get()) ||
               !os_copy_permissions(folder.get(), temp.fd.get()) || !os_sync(temp.fd.get()) ||
               !temp.fd.close() || (!os_replaces_open_files && !folder.close()) ||
               !temp.replace(target.c_str())) {
        error = errno;
    }
    if (error != 0) {
        report_error(archive_path.view(), error);
        return 1;
    }
    // The replace itself has happened; this only makes it durable sooner.
    os_sync_directory_of(target.c_str());
    return 0;
}

}  // namespace quorlin
