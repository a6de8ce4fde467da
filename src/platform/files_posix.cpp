// Files as bytes on POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "copy_loop.h"
#include "files.h"

namespace quorlin {

namespace {

// Used only where O_CREAT is among the flags, that is, for a new file; it opens to the owner
// alone.
constexpr mode_t owner_only = 0600;

// O_CLOEXEC is added to every open so the descriptor does not pass to programs this process runs.
// An open cut short by a signal (EINTR) is started again.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// The final return covers a value outside the enumeration, which no case handles.
int open_flags(file_access access) {
    switch (access) {
        case file_access::read_only:
            return O_RDONLY;
        case file_access::write_only:
            return O_WRONLY;
        case file_access::read_write:
            return O_RDWR;
        case file_access::read_write_append:
            return O_RDWR | O_APPEND;
    }
    return O_RDONLY;
}

}  // namespace

// Without create_new there is no O_CREAT, so a missing file fails. With create_new, O_EXCL makes
// an existing name fail with EEXIST rather than be opened.
int os_open(const char* path, file_access access, file_disposition disposition) {
    int flags = open_flags(access);
    if (disposition == file_disposition::create_new) {
        flags |= O_CREAT | O_EXCL;
    }
    return open_retrying(path, flags, owner_only);
}

// Only EINTR is retried. A return of 0 means end of file, and -1 leaves errno from read.
long os_read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

namespace {

// Writes all of data through `write_some` (write or pwrite), which returns
// what one call wrote, or -1.
template <typename WriteSome>
bool write_all(std::string_view data, WriteSome&& write_some) {
    // written is passed to write_some so a positioned writer can place each later piece after the
    // earlier ones.
    std::uint64_t written = 0;
    while (!data.empty()) {
        ssize_t n = write_some(data, written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write that takes nothing would loop forever, so it counts as an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        written += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

bool os_write_all(int fd, std::string_view data) {
    return write_all(data, [fd](std::string_view rest, std::uint64_t) {
        return ::write(fd, rest.data(), rest.size());
    });
}

long os_read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

bool os_write_all_at(int fd, std::string_view data, std::uint64_t offset) {
    // With offset 100, a first pwrite that takes 40 bytes makes the next one start at 140.
    return write_all(data, [fd, offset](std::string_view rest, std::uint64_t written) {
        return ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(offset + written));
    });
}

bool os_sync(int fd) {
    // A descriptor that cannot be synced (a pipe, a terminal) holds nothing
    // to make durable.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) {
        return true;
    }
    return false;
}

bool os_close(int fd) {
    // After EINTR the descriptor is gone on Linux; retrying could close
    // someone else's.
    return ::close(fd) == 0 || errno == EINTR;
}

bool os_seek(int fd, std::uint64_t offset) {
    // Only the success of lseek is reported; the new offset itself is discarded.
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool os_offset(int fd, std::uint64_t& offset) {
    // SEEK_CUR with distance 0 reads the current offset without moving it.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at == static_cast<off_t>(-1)) {
        return false;
    }
    offset = static_cast<std::uint64_t>(at);
    return true;
}

bool os_size(int fd, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// ftruncate leaves the descriptor's offset where it was, so a later plain write may land past the
// new end.
bool os_truncate(int fd, std::uint64_t size) {
    for (;;) {
        if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The return value says only whether fstat worked; regular is false for directories, pipes,
// devices and the like.
bool os_is_regular(int fd, bool& regular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    regular = S_ISREG(st.st_mode);
    return true;
}

namespace {

#if defined(__linux__)
// What copy_file_range refuses for these two files, before a byte moved:
// then plain blocks do the copy.
bool kernel_refuses(int error) {
    // Each of these errors means the kernel path does not apply to this pair of descriptors. Any
    // other error is a real failure and is reported as it is.
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

// The kernel copies without bringing the bytes through user space (and may
// share extents); at the files' positions where the offsets are null.
// Pieces of 64 MiB keep a progress line moving.
bool copy_in_kernel(int in, off_t* in_offset, int out, off_t* out_offset, std::uint64_t count,
                    const progress_callback& progress, std::uint64_t& moved) {
    // 1u << 26 bytes is 64 MiB per call. The step ignores done because copy_file_range advances
    // the offsets it is given, or the files' positions where they are null.
    return copy_loop(count, 1u << 26, progress, moved, [&](std::size_t size, std::uint64_t) {
        return ::copy_file_range(in, in_offset, out, out_offset, size, 0);
    });
}
#endif

}  // namespace

bool os_copy(int in, int out, std::uint64_t count, const progress_callback& progress) {
#if defined(__linux__)
    std::uint64_t moved = 0;
    if (copy_in_kernel(in, nullptr, out, nullptr, count, progress, moved)) {
        return true;
    }
    // The blocks take over only when nothing has moved yet and the error is a refusal. After any
    // byte has moved, the failure is returned as it stands.
    if (moved != 0 || !kernel_refuses(errno)) {
        return false;
    }
#endif
    return os_copy_by_blocks(in, out, count, progress);
}

bool os_copy_range(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                   std::uint64_t count, const progress_callback& progress) {
#if defined(__linux__)
    // The kernel advances these local copies, not the caller's values. Because the fallback runs
    // only when moved is 0, in_offset and out_offset are still the right start for it.
    off_t from = static_cast<off_t>(in_offset), to = static_cast<off_t>(out_offset);
    std::uint64_t moved = 0;
    if (copy_in_kernel(in, &from, out, &to, count, progress, moved)) {
        return true;
    }
    if (moved != 0 || !kernel_refuses(errno)) {
        return false;
    }
#endif
    return os_copy_range_by_blocks(in, in_offset, out, out_offset, count, progress);
}

bool os_identity(int fd, file_identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    // Device and inode together name one file: two descriptors, or two hard links, to the same
    // file give equal identities.
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool os_path_identity(const char* path, file_identity& id) {
    struct stat st {};
    // stat follows symbolic links, so a link's identity is that of its target.
    if (::stat(path, &st) != 0) {
        return false;
    }
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool os_remove(const char* path) {
    // unlink removes only non-directories; removing a directory fails.
    return ::unlink(path) == 0;
}

bool os_is_directory(const char* path) {
    struct stat st {};
    // stat follows links, and any failure, including a missing path, answers false.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_replace(const char* from, const char* to) {
    // rename replaces an existing `to` in one step, and fails with EXDEV when the two names lie on
    // different file systems.
    return ::rename(from, to) == 0;
}

bool os_set_modified_time(int fd, std::int64_t seconds) {
    // A 32-bit time_t holds 1901 to 2038 only.
    constexpr std::int64_t least = std::numeric_limits<time_t>::min();
    constexpr std::int64_t most = std::numeric_limits<time_t>::max();
    struct timespec times[2] = {};
    // UTIME_OMIT leaves the access time unchanged, and the zeroed tv_nsec sets whole seconds. With
    // a 32-bit time_t, 3000000000 seconds is clamped to 2147483647.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds < least  ? least
                                          : seconds > most ? most
                                                           : seconds);
    return ::futimens(fd, times) == 0;
}

bool os_sync_directory_of(const char* path) {
    std::string_view name = path;
    std::size_t slash = name.find_last_of('/');
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".". Syncing the directory makes a
    // file's new or renamed entry itself durable.
    std::string dir(slash == std::string_view::npos ? std::string_view(".")
                    : slash == 0                    ? std::string_view("/")
                                                    : name.substr(0, slash));
    int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    bool synced = os_sync(fd);
    // errno is saved because close may overwrite the error from the sync.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

bool os_is_dangling_link(const char* path) {
    struct stat st {};
    // A path that is not a link, or cannot be examined at all, is not a dangling link.
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return false;
    }
    // Only ENOENT on following the link counts. Other errors, such as EACCES or ELOOP, answer
    // false.
    return ::stat(path, &st) != 0 && errno == ENOENT;
}

bool os_make_directories(const std::string& path) {
    // The search starts at 1 so the leading '/' of an absolute path does not yield an empty part.
    // "/a/b" makes "/a" and then "/a/b", and the last part is the whole path, since substr takes
    // everything up to npos.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        // EEXIST is passed over even when the name is a plain file; the stat after the loop
        // catches that.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The order is an absolute $XDG_STATE_HOME/quorlin, then $HOME/.local/state/quorlin, then the home
// directory from the password entry. A relative HOME is treated as if it were not set.
bool os_state_directory(std::string& path) {
    // A relative XDG_STATE_HOME is to be ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        path = std::string(state) + "/quorlin";
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const struct passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        errno = ENOENT;
        return false;
    }
    path = std::string(home) + "/.local/state/quorlin";
    return true;
}

bool os_resolve_links(const char* path, std::string& target) {
    // lstat resolves links in the leading directories itself, so only the chain of links at the
    // last component is walked here.
    target = path;
    // A bounded walk, so a loop of links ends in an error as open would.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            // The caller gets the path reached so far, which may be the target of a link that
            // names nothing yet.
            return errno == ENOENT;  // nothing there yet: the path stands
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        std::array<char, PATH_MAX> buffer;
        // readlink adds no terminator; the returned count alone gives the length.
        ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            return false;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') {
            target = link;
        } else {
            // A relative link is read against the link's own directory: target "/x/y" pointing to
            // "z" becomes "/x/z".
            std::size_t slash = target.find_last_of('/');
            target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
        }
    }
    errno = ELOOP;
    return false;
}

namespace {

// The views a bus error may hit, for the signal handler: a fixed table,
// since the handler may not allocate. A view that lost its pages is marked.
struct guarded_view {
    // A start of 0 marks a free slot. The fields are atomic because the signal handler reads them
    // while the program runs.
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> lost{false};
};
// There are four slots, so at most four views are mapped at once.
std::array<guarded_view, 4> guarded_views;
// Filled by install_bus_guard, so a fault outside every view goes back to the earlier handling.
struct sigaction previous_bus_action {};
std::atomic<bool> bus_guard_installed{false};

// A truncated file's pages past its end cannot be read: the kernel sends
// SIGBUS. Zero pages take their place, so the read goes on, and the
// scanner learns from os_view_intact that the bytes were lost. A bus error
// anywhere else is handed to whatever handled it before.
void on_bus_error(int, siginfo_t* info, void*) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (guarded_view& view : guarded_views) {
        std::uintptr_t start = view.start.load();
        std::size_t length = view.length.load();
        // The subtraction is unsigned, so an address below start wraps to a huge value, and one
        // comparison checks both bounds: with start 0x1000 and length 0x2000, 0x2FFF passes and
        // 0x0FFF does not.
        if (start != 0 && address - start < length) {
            ::mmap(reinterpret_cast<void*>(start), length, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            // MAP_FIXED has put zero-filled anonymous pages over the whole view. Returning repeats
            // the faulting read, which now sees zeros.
            view.lost.store(true);
            return;
        }
    }
    // The faulting access runs again under the previous handling.
    ::sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void install_bus_guard() {
    // exchange makes only the first call install the handler; later calls return at once.
    if (bus_guard_installed.exchange(true)) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // SA_SIGINFO is needed for the handler to receive si_addr.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_bus_action);
}

}  // namespace

bool os_map(int fd, std::uint64_t offset, std::size_t length, bool populate, const char*& view) {
    install_bus_guard();
    guarded_view* slot = nullptr;
    for (guarded_view& candidate : guarded_views) {
        if (candidate.start.load() == 0) {
            slot = &candidate;
            break;
        }
    }
    // ENOMEM means all four slots are in use; a zero length is refused with EINVAL. The offset
    // must be a multiple of os_map_granularity, as mmap requires.
    if (slot == nullptr || length == 0) {
        errno = slot == nullptr ? ENOMEM : EINVAL;
        return false;
    }
    int flags = MAP_SHARED;
#if defined(MAP_POPULATE)
    if (populate) {
        flags |= MAP_POPULATE;
    }
#endif
    void* mapped = ::mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        return false;
    }
    if (!populate) {
        ::madvise(mapped, length, MADV_SEQUENTIAL);  // advice only: a failure changes nothing
    }
    // lost and length are stored before start, so a handler that sees the new start also sees this
    // view's length and a cleared mark.
    slot->lost.store(false);
    slot->length.store(length);
    slot->start.store(reinterpret_cast<std::uintptr_t>(mapped));
    view = static_cast<const char*>(mapped);
    return true;
}

void os_unmap(const char* view, std::size_t length) {
    for (guarded_view& slot : guarded_views) {
        if (slot.start.load() == reinterpret_cast<std::uintptr_t>(view)) {
            // Clearing start frees the slot before the pages go, so the handler never treats
            // unmapped memory as a view.
            slot.start.store(0);
        }
    }
    ::munmap(const_cast<char*>(view), length);
}

// The answer exists only while the view is mapped: after os_unmap its slot is free, and an unknown
// view answers true.
bool os_view_intact(const char* view) {
    for (const guarded_view& slot : guarded_views) {
        if (slot.start.load() == reinterpret_cast<std::uintptr_t>(view)) {
            return !slot.lost.load();
        }
    }
    return true;
}

std::size_t os_map_granularity() {
    // The page size is read once on the first call and kept.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace quorlin
