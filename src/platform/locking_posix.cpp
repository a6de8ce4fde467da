// Locks on POSIX systems: fcntl's record locks over the whole file, which
// also reach other machines through NFS, and dot-locks made by link().
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "directory_posix.h"
#include "locking.h"

namespace quorlin {

namespace {

lock_status set_lock(int fd, short type, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    for (;;) {
        if (::fcntl(fd, command, &lock) == 0) {
            return lock_status::locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (command == F_SETLK && (errno == EACCES || errno == EAGAIN)) {
            return lock_status::busy;
        }
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
            return lock_status::unsupported;
        }
        return lock_status::failed;
    }
}

// The start of the unique files' names of this host: a short fixed-length
// tag, so that a long host name cannot make a name too long.
std::string unique_prefix() {
    std::uint32_t hash = 2166136261u;
    for (char c : os_host_name()) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    std::string tag = ".quorlin-lock.";
    for (int shift = 28; shift >= 0; shift -= 4) {
        tag += "0123456789abcdef"[(hash >> shift) & 0xF];
    }
    return tag + ".";
}

// Unique files of this host that a run killed between making one and
// removing it left behind: their process is gone.
void remove_dead_unique_files(const std::string& dir, const std::string& prefix) {
    posix::remove_entries_in(dir, [&prefix](std::string_view name) {
        if (name.substr(0, prefix.size()) != prefix) {
            return false;
        }
        long pid = std::atol(std::string(name.substr(prefix.size())).c_str());
        return pid > 0 && !os_process_alive(pid);
    });
}

bool cannot_create_here(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
}

// Makes `path` anew, holding `content`; on a failure it is gone again.
lock_file_status make_file(const std::string& path, std::string_view content, file_identity& id) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST             ? lock_file_status::exists
               : cannot_create_here(errno) ? lock_file_status::not_permitted
                                           : lock_file_status::failed;
    }
    bool written = os_write_all(fd, content) && os_identity(fd, id);
    int saved = errno;
    if (::close(fd) != 0 || !written) {
        saved = written ? errno : saved;
        ::unlink(path.c_str());
        errno = saved;
        return lock_file_status::failed;
    }
    return lock_file_status::created;
}

}  // namespace

lock_status os_lock(int fd, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, F_SETLKW);
}

lock_status os_try_lock(int fd, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, F_SETLK);
}

void os_unlock(int fd) {
    int saved = errno;
    set_lock(fd, F_UNLCK, F_SETLK);
    errno = saved;
}

namespace {

#if defined(O_TMPFILE)
// A file without a name, written and then linked into place, where the
// file system can make one (local disks): the lock appears whole with its
// content, and a run killed on the way leaves nothing behind. `failed` with
// EOPNOTSUPP where it cannot, for the other way.
lock_file_status link_unnamed_file(const std::string& dir, const std::string& lock_path,
                                   std::string_view content, file_identity& id) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENOENT || errno == EINVAL) {
            errno = EOPNOTSUPP;  // a file system or kernel without them
        }
        return cannot_create_here(errno) ? lock_file_status::not_permitted
                                         : lock_file_status::failed;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool made =
        os_write_all(fd, content) && os_identity(fd, id) &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lock_path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    int saved = errno;
    // A failed close may have lost the content: the lock goes again.
    if (::close(fd) != 0 && made) {
        saved = errno;
        os_remove_lock_file(lock_path, id);
        made = false;
    }
    errno = saved;
    if (made) {
        return lock_file_status::created;
    }
    if (errno == EEXIST) {
        return lock_file_status::exists;
    }
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        errno = EOPNOTSUPP;  // no /proc to link from
    }
    return cannot_create_here(errno) ? lock_file_status::not_permitted : lock_file_status::failed;
}
#endif

// As mail programs make a dot-lock over NFS: a file of a unique name,
// link(), and its link count, which tells the truth where link()'s own
// result may not.
lock_file_status link_unique_file(const std::string& dir, const std::string& lock_path,
                                  std::string_view content, file_identity& id) {
    static unsigned attempt = 0;
    const std::string prefix = unique_prefix();
    const std::string unique =
        dir + prefix + std::to_string(::getpid()) + "." + std::to_string(++attempt);
    lock_file_status made = make_file(unique, content, id);
    if (made != lock_file_status::created) {
        return made;
    }
    int linked = ::link(unique.c_str(), lock_path.c_str());
    int link_error = errno;
    struct stat st {};
    bool have_it = ::stat(unique.c_str(), &st) == 0 && st.st_nlink == 2;
    ::unlink(unique.c_str());
    if (have_it) {
        // The lock is the unique file under its other name, `id`. A run
        // killed between making its unique file and removing it left one
        // behind.
        remove_dead_unique_files(dir, prefix);
        return lock_file_status::created;
    }
    if (linked != 0 && (link_error == EPERM || link_error == EOPNOTSUPP || link_error == ENOSYS ||
                        link_error == EMLINK)) {
        // No hard links here: an exclusive create is the next best, and
        // exact on local disks.
        return make_file(lock_path, content, id);
    }
    errno = linked != 0 ? link_error : EEXIST;
    if (errno == EEXIST) {
        return lock_file_status::exists;
    }
    return cannot_create_here(errno) ? lock_file_status::not_permitted : lock_file_status::failed;
}

}  // namespace

lock_file_status os_create_lock_file(const std::string& lock_path, std::string_view content,
                                     file_identity& id) {
    const std::string dir = lock_path.substr(0, name_start_of(lock_path));
#if defined(O_TMPFILE)
    lock_file_status made = link_unnamed_file(dir, lock_path, content, id);
    if (made != lock_file_status::failed || errno != EOPNOTSUPP) {
        return made;
    }
#endif
    return link_unique_file(dir, lock_path, content, id);
}

bool os_read_lock_file(const std::string& lock_path, lock_file_info& info) {
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    std::array<char, 256> buffer;
    long n = os_read(fd, buffer.data(), buffer.size());
    struct stat st {};
    bool known = n >= 0 && ::fstat(fd, &st) == 0;
    int saved = errno;
    ::close(fd);
    if (!known) {
        errno = saved;
        return false;
    }
    info.content.assign(buffer.data(), static_cast<std::size_t>(n));
    std::time_t now = std::time(nullptr);
    info.age_seconds = now > st.st_mtime ? static_cast<std::uint64_t>(now - st.st_mtime) : 0;
    info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool os_remove_lock_file(const std::string& lock_path, const file_identity& id) {
    struct stat st {};
    if (::lstat(lock_path.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    if (file_identity{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)} != id) {
        return true;  // not ours any more
    }
    return ::unlink(lock_path.c_str()) == 0 || errno == ENOENT;
}

bool os_touch(const std::string& path) {
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

long os_process_id() {
    return static_cast<long>(::getpid());
}

std::string os_host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return "localhost";
    }
    return name.data();
}

bool os_process_alive(long pid) {
    if (pid <= 0) {
        return true;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void os_sleep_milliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace quorlin
