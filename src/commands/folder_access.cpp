#include "folder_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_steps.h"
#include "locking.h"
#include "temp_files.h"

namespace quorlin {

void unique_fd::reset(int fd) {
    if (fd_ >= 0) {
        int saved = errno;
        os_close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

bool unique_fd::close() {
    int fd = release();
    return fd < 0 || os_close(fd);
}

void locked_folder::reset() {
    fd.reset();
    dot.release();
    target.clear();
    id = {};
    created = false;
}

namespace {

using clock_type = std::chrono::steady_clock;

// What a lock file says of its holder: "PID:HOST" as this tool and others
// write it, a bare PID, or nothing.
struct lock_holder {
    long pid = 0;
    std::string host;
};

lock_holder read_holder(std::string_view content) {
    lock_holder holder;
    std::size_t i = 0;
    while (i < content.size() && content[i] == ' ') {
        ++i;
    }
    while (i < content.size() && content[i] >= '0' && content[i] <= '9' &&
           holder.pid < 1000000000) {
        holder.pid = holder.pid * 10 + (content[i] - '0');
        ++i;
    }
    if (i < content.size() && content[i] == ':') {
        std::string_view host = content.substr(i + 1);
        host = host.substr(0, host.find_first_of("\r\n"));
        holder.host.assign(host);
    }
    return holder;
}

// A lock is left over when its process, of this host, is gone; or when it
// has not changed for longer than any delivery agent holds one.
bool is_stale(const lock_file_info& info, const lock_holder& holder) {
    if (holder.pid > 0 && !holder.host.empty() && holder.host == os_host_name() &&
        !os_process_alive(holder.pid)) {
        return true;
    }
    return info.age_seconds >= stale_lock_seconds;
}

std::string describe(const lock_file_info& info, const lock_holder& holder) {
    std::string who = holder.pid > 0 ? "process " + std::to_string(holder.pid) : "another program";
    if (!holder.host.empty()) {
        who += " on " + holder.host;
    }
    return who + ", " + std::to_string(info.age_seconds) + " s old";
}

}  // namespace

dot_lock::attempt dot_lock::try_take(const std::string& target) {
    release();
    path_ = target + ".lock";
    const std::string content = std::to_string(os_process_id()) + ":" + os_host_name();
    for (int tries = 0; tries < 4; ++tries) {
        // Noted as it is made, so that an interrupt never leaves it.
        lock_file_status made;
        {
            interrupts_held held;
            made = os_create_lock_file(path_, content, id_);
            if (made == lock_file_status::created) {
                os_remove_on_interrupt(path_);
            }
        }
        switch (made) {
            case lock_file_status::created:
                held_ = true;
                touched_ = clock_type::now();
                return attempt::taken;
            case lock_file_status::not_permitted:
                return attempt::not_possible;
            case lock_file_status::failed:
                return attempt::failed;
            case lock_file_status::exists:
                break;
        }
        lock_file_info info;
        if (!os_read_lock_file(path_, info)) {
            if (errno == ENOENT) {
                continue;  // let go of meanwhile
            }
            holder_ = "another program";  // one we may not read
            return attempt::busy;
        }
        lock_holder holder = read_holder(info.content);
        if (!is_stale(info, holder)) {
            holder_ = describe(info, holder);
            return attempt::busy;
        }
        if (!os_remove_lock_file(path_, info.id)) {
            return attempt::failed;
        }
    }
    holder_ = "another program";
    return attempt::busy;
}

void dot_lock::release() {
    if (held_) {
        int saved = errno;
        os_remove_lock_file(path_, id_);
        os_forget_on_interrupt(path_);
        errno = saved;
        held_ = false;
    }
}

void dot_lock::refresh() {
    if (held_ && clock_type::now() - touched_ >= dot_lock_refresh_interval) {
        int saved = errno;
        os_touch(path_);
        errno = saved;
        touched_ = clock_type::now();
    }
}

namespace {

double lock_wait_seconds() {
    const char* text = std::getenv("QUORLIN_LOCK_TIMEOUT");
    if (text == nullptr || *text == '\0') {
        return default_lock_wait_seconds;
    }
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds >= 0) || seconds > 1e6) {
        return default_lock_wait_seconds;
    }
    return seconds;
}

// Opens without creating first, so that a run knows whether it made the
// file (and may remove it again if it fails). An exclusive create does
// not follow a symbolic link, so a link to nothing is never created
// through; `dangling` says that it was found instead.
unique_fd open_or_create(const char* path, folder_mode mode, bool& created, bool& dangling) {
    created = false;
    dangling = false;
    if (mode == folder_mode::read) {
        return unique_fd(os_open(path, file_access::read_only));
    }
    bool append = mode == folder_mode::append_create;
    file_access access = append ? file_access::read_write_append : file_access::read_write;
    for (int round = 0; round < 100; ++round) {
        unique_fd fd(os_open(path, access));
        if (fd.valid() || errno != ENOENT || !append) {
            return fd;
        }
        fd = unique_fd(os_open(path, access, file_disposition::create_new));
        if (fd.valid()) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) {
            return fd;
        }
        if (os_is_dangling_link(path)) {
            dangling = true;
            return fd;
        }
        // Made by someone else meanwhile: open theirs.
    }
    return unique_fd();
}

command_failure dangling_link(const std::string& folder_path) {
    return {folder_path, "symbolic link to a file that does not exist", failure_kind::call};
}

// Waits between two tries: short at first, longer as the wait goes on,
// with a little jitter so that two waiting runs do not keep meeting.
class backoff {
  public:
    explicit backoff(double seconds)
        : deadline_(clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                            std::chrono::duration<double>(seconds))),
          seconds_(seconds),
          noise_(static_cast<unsigned>(os_process_id()) * 2654435761u) {}

    // False once the time is up.
    bool wait() {
        clock_type::time_point now = clock_type::now();
        if (now >= deadline_) {
            return false;
        }
        noise_ = noise_ * 1103515245u + 12345u;
        unsigned pause = pause_ + (noise_ >> 16) % (pause_ / 2 + 1);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
        if (left.count() < pause) {
            pause = static_cast<unsigned>(left.count()) + 1;
        }
        os_sleep_milliseconds(pause);
        pause_ = pause_ * 2 > 250 ? 250 : pause_ * 2;
        return true;
    }
    std::string gave_up(const std::string& why) const {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", seconds_);
        return std::string("gave up after ") + seconds + " s: " + why;
    }

  private:
    clock_type::time_point deadline_;
    double seconds_;
    unsigned noise_;
    unsigned pause_ = 4;
};

// A dot-lock whose process of this host is gone (a writer killed outright)
// keeps delivery agents waiting until they take it for stale, which takes
// some of them minutes; a reader that sees one removes it.
void remove_dead_dot_lock(const std::string& target) {
    const std::string path = target + ".lock";
    lock_file_info info;
    if (!os_read_lock_file(path, info)) {
        return;
    }
    lock_holder holder = read_holder(info.content);
    if (holder.pid > 0 && holder.host == os_host_name() && !os_process_alive(holder.pid)) {
        os_remove_lock_file(path, info.id);
    }
}

command_result lock_for_reading(const std::string& folder_path, const std::string& target,
                                locked_folder& folder) {
    folder.fd = unique_fd(os_open(folder_path.c_str(), file_access::read_only));
    // A writer that rewrites a folder by renaming (mailutils) moves the old
    // file aside before it renames the new one into place, under its
    // dot-lock: the folder is missing for that moment only, so a reader
    // waits while the dot-lock stands.
    int open_error = folder.fd.valid() ? 0 : errno;
    backoff pause(lock_wait_seconds());
    file_identity dot;
    while (open_error == ENOENT && os_path_identity((target + ".lock").c_str(), dot) &&
           pause.wait()) {
        folder.fd = unique_fd(os_open(folder_path.c_str(), file_access::read_only));
        open_error = folder.fd.valid() ? 0 : errno;
    }
    if (!folder.fd.valid()) {
        folder.reset();
        return failure_of(folder_path, open_error, failure_kind::call);
    }
    if (os_lock(folder.fd.get(), false) == lock_status::failed ||
        !os_identity(folder.fd.get(), folder.id)) {
        int error = errno;
        folder.reset();
        return failure_of(folder_path, error);
    }
    int saved = errno;
    remove_dead_dot_lock(target);
    errno = saved;
    folder.target = target;
    return std::nullopt;
}

}  // namespace

command_result lock_folder(const std::string& folder_path, folder_mode mode,
                           locked_folder& folder) {
    folder.reset();
    const char* path = folder_path.c_str();
    std::string target;
    if (os_is_dangling_link(path)) {
        return dangling_link(folder_path);
    }
    if (!os_resolve_links(path, target)) {
        return failure_of(folder_path, errno, failure_kind::call);
    }
    if (mode == folder_mode::read) {
        return lock_for_reading(folder_path, target, folder);
    }
    backoff pause(lock_wait_seconds());
    bool dot_possible = true;
    bool made_one = false;
    file_identity made;
    auto fail = [&folder](command_failure failure) -> command_result {
        folder.reset();
        return failure;
    };
    for (;;) {
        std::string why;
        if (dot_possible) {
            switch (folder.dot.try_take(target)) {
                case dot_lock::attempt::taken:
                    break;
                case dot_lock::attempt::not_possible:
                    dot_possible = false;
                    break;
                case dot_lock::attempt::failed:
                    return fail(failure_of(folder.dot.path(), errno));
                case dot_lock::attempt::busy:
                    why = folder.dot.path() + " is held by " + folder.dot.holder();
                    break;
            }
        }
        if (why.empty()) {
            bool created = false, dangling = false;
            unique_fd fd = open_or_create(path, mode, created, dangling);
            if (dangling) {
                return fail(dangling_link(folder_path));
            }
            if (!fd.valid()) {
                return fail(failure_of(folder_path, errno, failure_kind::call));
            }
            if (created && os_identity(fd.get(), made)) {
                made_one = true;
            }
            lock_status status = os_try_lock(fd.get(), true);
            if (status == lock_status::failed) {
                return fail(failure_of(folder_path, errno));
            }
            if (status == lock_status::busy) {
                why = "another program holds the folder locked";
            } else {
                // A deletion of an earlier version, or a program that
                // rewrites by renaming, may have put a new file in the old
                // one's place while we waited: writing to the old one would
                // be lost.
                file_identity locked, named;
                if (!os_identity(fd.get(), locked)) {
                    return fail(failure_of(folder_path, errno));
                }
                bool still_there = os_path_identity(path, named);
                if (still_there && named == locked) {
                    folder.fd = std::move(fd);
                    folder.id = locked;
                    folder.target = target;
                    folder.created = made_one && made == locked;
                    return std::nullopt;
                }
                if (!still_there && errno != ENOENT) {
                    return fail(failure_of(folder_path, errno));
                }
                why = "the folder was replaced while being locked";
            }
        }
        folder.dot.release();
        if (!pause.wait()) {
            return fail({folder_path, pause.gave_up(why)});
        }
    }
}

void block_writer::write(std::string_view data) {
    if (error_ != 0 || data.empty()) {
        return;
    }
    if (data.size() > capacity - used_) {
        if (!flush()) {
            return;
        }
        if (data.size() >= capacity) {
            if (!sink_(fd_, data)) {
                error_ = errno != 0 ? errno : EIO;
            }
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, data.data(), data.size());
    used_ += data.size();
}

bool block_writer::flush() {
    if (error_ != 0) {
        return false;
    }
    if (used_ > 0) {
        std::size_t n = used_;
        used_ = 0;
        if (!sink_(fd_, std::string_view(buffer_.data(), n))) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

}  // namespace quorlin
