// The a command: appends message files to the folder, all or nothing.
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "line_scanner.h"
#include "message_form.h"
#include "plain_message.h"
#include "progress.h"

namespace quorlin {

namespace {

// A message file as checked: the file it was, and for a plain message the
// separator line that goes in front of it.
struct checked_file {
    file_identity id;
    std::string separator;  // empty: the file is in folder form
};

// Whether the file `path` open on `fd` holds a message in folder form.
// Reads only as far as it must.
command_result check_folder_form(int fd, const std::string& path, bool& found) {
    // A message file is short, and only its first lines are read.
    line_scanner scanner(fd, reading::blocks_only);
    message_form seen;
    std::string_view line;
    scan_status status;
    while ((status = scanner.read_line(line)) == scan_status::line) {
        seen = after_line(seen, classify_line(line, scanner.line_begins_text()));
        if (seen.complete()) {
            found = true;
            return std::nullopt;
        }
    }
    found = false;
    if (status == scan_status::error) {
        return failure_of_reading(path, scanner);
    }
    return std::nullopt;
}

// The line end the folder's last line end is, CR LF or LF, looked for in
// its last 64 KiB; the platform's where there is none.
bool last_line_end_of(int folder, std::uint64_t size, std::string_view& end) {
    end = os_line_end;
    constexpr std::size_t block = 4096;
    char bytes[block + 1];
    std::uint64_t at = size;
    while (at > 0 && size - at < 16 * block) {
        std::size_t count = at < block ? static_cast<std::size_t>(at) : block;
        // One byte more, where there is one, for a CR before an LF at the
        // block's start.
        std::size_t extra = at > count ? 1 : 0;
        if (!os_read_exactly_at(folder, bytes, count + extra, at - count - extra)) {
            return false;
        }
        for (std::size_t i = count + extra; i-- > extra;) {
            if (bytes[i] == '\n') {
                end = i > 0 && bytes[i - 1] == '\r' ? "\r\n" : "\n";
                return true;
            }
        }
        at -= count;
    }
    return true;
}

// The line ends that go before a message appended to a folder of `size`
// bytes, so that the folder ends with one empty line and nothing already
// there changes: none into an empty folder or after an empty last line,
// one after a last line with its line end, two after one without. They
// follow the folder's own line ends.
bool separating_line_ends(int folder, std::uint64_t size, std::string& ends) {
    ends.clear();
    if (size == 0) {
        return true;
    }
    char tail[3] = {};
    std::size_t count = size < 3 ? static_cast<std::size_t>(size) : 3;
    if (!os_read_exactly_at(folder, tail + 3 - count, count, size - count)) {
        return false;
    }
    if (tail[2] == '\n') {
        bool crlf = count >= 2 && tail[1] == '\r';
        std::size_t end_size = crlf ? 2 : 1;
        // The byte before the last line end: an LF (or nothing) there makes
        // the last line an empty one.
        if (size == end_size || (count > end_size && tail[2 - end_size] == '\n')) {
            return true;
        }
        ends = crlf ? "\r\n" : "\n";
        return true;
    }
    std::string_view end;
    if (!last_line_end_of(folder, size, end)) {
        return false;
    }
    ends.assign(end);
    ends.append(end);
    return true;
}

// What the file holds: a plain message (plain.found), or else whether it
// holds one in folder form. A plain message is taken as one even where
// its body has lines that would pass for a message in folder form.
command_result check_message(int fd, const std::string& path, plain_message& plain,
                             bool& in_folder_form) {
    in_folder_form = false;
    if (command_result failed = read_plain_message(fd, path, plain)) {
        return failed;
    }
    if (plain.found) {
        return std::nullopt;
    }
    if (!os_seek(fd, 0)) {
        return failure_of(path, errno);
    }
    return check_folder_form(fd, path, in_folder_form);
}

// Why a file that holds no message is refused: what a plain message lacks,
// where it begins as one.
std::string why_no_message(const plain_message& plain) {
    if (!plain.header_first) {
        return "no message with a separator, a sender and a subject line";
    }
    if (!plain.has_sender) {
        return plain.has_subject ? "no From: line in its header"
                                 : "no From: and no Subject: line in its header";
    }
    return "no Subject: line in its header";
}

// Appends the line ends and the whole message file: as it is when it is in
// folder form, after its separator line and with its body's separator-like
// lines quoted when it is plain.
command_result append_message(int folder, const std::string& folder_path, int message,
                              const std::string& message_path, std::string_view line_ends,
                              std::string_view separator, progress_line& progress) {
    std::uint64_t size = 0;
    os_size(message, size);  // only for the progress line
    progress.begin_step("adding to", size);
    if (!os_seek(message, 0)) {
        return failure_of(message_path, errno);
    }
    std::string head(line_ends);
    head += separator;
    if (!os_write_all(folder, head)) {
        return failure_of(folder_path, errno);
    }
    if (!separator.empty()) {
        return copy_quoting_separators(message, message_path, folder, folder_path,
                                       progress.callback());
    }
    // A copy fails on the folder's side far more often (a full disk, a size
    // limit) than on the message file's, which was just read.
    if (!os_copy(message, folder, copy_to_end, progress.callback())) {
        return failure_of(folder_path, errno);
    }
    return std::nullopt;
}

// A folder this run created is removed again when the run fails, so that a
// failed addition leaves nothing behind; only while we hold its lock, and
// only while it is empty.
void remove_if_new_and_empty(const std::string& folder_path, int folder, bool created) {
    std::uint64_t size = 0;
    if (created && os_size(folder, size) && size == 0) {
        os_remove(folder_path.c_str());
    }
}

// After a failed close the lock is gone: cut the folder back only when it is
// still the file we wrote and nobody has appended since.
void undo_after_close(const std::string& folder_path, file_identity folder_id, bool created,
                      std::uint64_t saved_size, std::uint64_t our_end) {
    locked_folder again;
    std::uint64_t size = 0;
    if (!lock_folder(folder_path, folder_mode::update, again) && again.id == folder_id &&
        os_size(again.fd.get(), size) && size == our_end) {
        os_truncate(again.fd.get(), saved_size);
        os_sync(again.fd.get());
        remove_if_new_and_empty(folder_path, again.fd.get(), created);
    }
}

// Checks every message file before anything is written: each must open,
// must not be the folder, and must hold a message, in folder form or plain.
// What was checked goes into `checked`, in order; `now` dates a plain
// message that has no date of its own.
command_failures check_message_files(const std::vector<std::string>& message_files,
                                     const file_identity& folder_id, std::int64_t now,
                                     std::vector<checked_file>& checked) {
    command_failures refusals;
    for (const std::string& message_file : message_files) {
        unique_fd message(os_open(message_file.c_str(), file_access::read_only));
        file_identity message_id;
        plain_message plain;
        bool in_folder_form = false;
        std::string separator;
        if (!message.valid()) {
            refusals.push_back(failure_of(message_file, errno, failure_kind::call));
        } else if (!os_identity(message.get(), message_id)) {
            refusals.push_back(failure_of(message_file, errno));
        } else if (message_id == folder_id) {
            // Copying the folder onto itself would read back its own output.
            refusals.push_back({message_file, "is the folder itself"});
        } else if (command_result failed =
                       check_message(message.get(), message_file, plain, in_folder_form)) {
            refusals.push_back(*failed);
        } else if (plain.found) {
            separator = separator_line_for(plain, now);
        } else if (!in_folder_form) {
            refusals.push_back({message_file, why_no_message(plain), failure_kind::no_message});
        }
        checked.push_back({message_id, std::move(separator)});
    }
    return refusals;
}

// Appends the checked message files in order, each after the line ends it needs,
// and makes the whole durable; on a failure the folder is as it was.
command_failures append_checked_files(const std::string& folder_path, locked_folder& locked,
                                      const file_identity& folder_id, bool created,
                                      const std::vector<std::string>& message_files,
                                      const std::vector<checked_file>& checked) {
    unique_fd& folder = locked.fd;
    std::uint64_t saved_size = 0;
    if (!os_size(folder.get(), saved_size)) {
        return {failure_of(folder_path, errno)};
    }
    undo_on_exit cut_back_folder([&] {
        os_truncate(folder.get(), saved_size);
        os_sync(folder.get());
    });
    // The guard above cuts the folder back as this returns the failure.
    auto cut_back = [](command_failure failure) -> command_failures {
        return {std::move(failure)};
    };
    progress_line progress(folder_path);
    progress.tick_with([&locked] { locked.keep_alive(); });
    std::uint64_t size = saved_size;
    for (std::size_t i = 0; i < message_files.size(); ++i) {
        // The file is opened again by its name: it must still be the one
        // that was checked.
        unique_fd message(os_open(message_files[i].c_str(), file_access::read_only));
        file_identity id;
        if (!message.valid() || !os_identity(message.get(), id)) {
            return cut_back(failure_of(message_files[i], errno));
        }
        if (id != checked[i].id) {
            return cut_back({message_files[i], "was replaced while being added"});
        }
        std::string line_ends;
        if (!separating_line_ends(folder.get(), size, line_ends)) {
            return cut_back(failure_of(folder_path, errno));
        }
        if (command_result failed =
                append_message(folder.get(), folder_path, message.get(), message_files[i],
                               line_ends, checked[i].separator, progress)) {
            return cut_back(*failed);
        }
        if (!os_size(folder.get(), size)) {
            return cut_back(failure_of(folder_path, errno));
        }
    }
    progress.begin_step("syncing", 0);
    if (!os_sync(folder.get())) {
        return cut_back(failure_of(folder_path, errno));
    }
    // After a failed close the lock is gone: undo_after_close decides.
    cut_back_folder.keep();
    if (!folder.close()) {
        int error = errno;
        locked.reset();
        undo_after_close(folder_path, folder_id, created, saved_size, size);
        return {failure_of(folder_path, error)};
    }
    return {};
}

}  // namespace

command_outcome add_message(const std::string& folder_path,
                            const std::vector<std::string>& message_files) {
    locked_folder folder;
    if (command_result failed = open_folder(folder_path, folder_mode::append_create, folder)) {
        return {*failed};
    }
    const bool created = folder.created;
    undo_on_exit remove_new_folder([&] {
        if (folder.fd.valid()) {
            remove_if_new_and_empty(folder_path, folder.fd.get(), created);
        }
    });
    const file_identity folder_id = folder.id;
    // Anything but a mail folder is left as it is, whatever the message
    // files are.
    if (command_result failed = check_mail_folder(folder.fd.get(), folder_path)) {
        return {*failed};
    }
    std::vector<checked_file> checked;
    command_failures result;
    {
        // One time of adding for the whole call.
        std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        result = check_message_files(message_files, folder_id, now, checked);
    }
    if (result.empty()) {
        result =
            append_checked_files(folder_path, folder, folder_id, created, message_files, checked);
    }
    if (result.empty()) {
        remove_new_folder.keep();
    }
    return result;
}

}  // namespace quorlin
