#include "folder_access.h"

#include <cerrno>
#include <cstring>

#include "locking.h"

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

namespace {

// Opens without creating first, so that a run knows whether it made the
// file (and may remove it again if it fails).
unique_fd open_or_create(const char* path, folder_mode mode, bool& created) {
    created = false;
    if (mode == folder_mode::read) {
        return unique_fd(os_open(path, file_access::read_only));
    }
    bool append = mode == folder_mode::append_create;
    file_access access = append ? file_access::read_write_append : file_access::read_write;
    for (;;) {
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
        // Made by someone else meanwhile: open theirs.
    }
}

}  // namespace

unique_fd open_locked_folder(const char* path, folder_mode mode, bool* created) {
    if (created != nullptr) {
        *created = false;
    }
    if (mode != folder_mode::read && !os_keep_other_writers_out(path)) {
        return unique_fd();
    }
    for (;;) {
        bool made = false;
        unique_fd fd = open_or_create(path, mode, made);
        if (created != nullptr) {
            *created = made;
        }
        if (!fd.valid()) {
            return fd;
        }
        lock_status status = os_lock(fd.get(), mode != folder_mode::read);
        if (status == lock_status::failed) {
            return unique_fd();
        }
        if (mode == folder_mode::read) {
            return fd;
        }
        // A deletion that ran while we waited put a new file in the old
        // one's place; appending to or rewriting the old one would be lost.
        file_identity locked, named;
        if (!os_identity(fd.get(), locked)) {
            return unique_fd();
        }
        if (!os_path_identity(path, named)) {
            if (errno != ENOENT) {
                return unique_fd();
            }
            continue;  // removed meanwhile: open again
        }
        if (named == locked) {
            return fd;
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
