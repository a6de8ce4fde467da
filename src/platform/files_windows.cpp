// Files as bytes on Windows. Descriptors are C runtime fds wrapped around
// Win32 handles; all I/O goes through the handles, so the runtime's text
// mode never touches a byte. Names are UTF-8 inside the program and reach
// the system through the wide-character API (wide_path), so a name need not
// fit the ANSI code page, nor a path MAX_PATH.
#include <io.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "files.h"
#include "windows_support.h"

namespace quorlin {

using namespace windows;

namespace {

// The descriptors opened for appending: the runtime does not keep that for
// a descriptor made from a handle. The tool holds a handful of files at a
// time.
std::array<int, 32> append_fds = [] {
    std::array<int, 32> fds;
    fds.fill(-1);
    return fds;
}();

bool opened_for_append(int fd) {
    for (int append_fd : append_fds) {
        if (fd >= 0 && append_fd == fd) {
            return true;
        }
    }
    return false;
}

}  // namespace

int os_open(const char* path, file_access access, file_disposition disposition) {
    const bool append = access == file_access::read_write_append;
    int* append_slot = nullptr;
    if (append) {
        for (int& slot : append_fds) {
            if (slot < 0) {
                append_slot = &slot;
                break;
            }
        }
        if (append_slot == nullptr) {
            errno = EMFILE;
            return -1;
        }
    }
    DWORD rights = access == file_access::read_only    ? GENERIC_READ
                   : access == file_access::write_only ? GENERIC_WRITE
                                                       : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = open_handle(
        path, rights, disposition == file_disposition::create_new ? CREATE_NEW : OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int fd = fd_for_handle(h, rights);
    if (fd >= 0 && append_slot != nullptr) {
        *append_slot = fd;
    }
    return fd;
}

long os_read(int fd, void* buffer, std::size_t size) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // Keep the count representable in the long that is returned (32 bits
    // here, even in the 64-bit build).
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(h, buffer, chunk, &got, nullptr)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
            return 0;
        }
        errno = errno_from_win32(error);
        return -1;
    }
    return static_cast<long>(got);
}

bool os_write_all(int fd, std::string_view data) {
    HANDLE h = handle_of(fd);
    return h != INVALID_HANDLE_VALUE &&
           write_handle(h, data, opened_for_append(fd) ? write_at::end : write_at::offset);
}

bool os_sync(int fd) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (::FlushFileBuffers(h)) {
        return true;
    }
    // A console or a pipe holds nothing to make durable.
    DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) {
        return true;
    }
    errno = errno_from_win32(error);
    return false;
}

bool os_close(int fd) {
    for (int& slot : append_fds) {
        if (fd >= 0 && slot == fd) {
            slot = -1;
        }
    }
    // A lock left to the close is released "when resources allow"; a run
    // waiting for this folder should not have to wait for that. Where fd
    // holds no lock, the call fails and nothing changes.
    HANDLE h = handle_of(fd);
    OVERLAPPED whole{};
    if (h != INVALID_HANDLE_VALUE) {
        ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    }
    return ::_close(fd) == 0;
}

bool os_seek(int fd, std::uint64_t offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(h, distance, nullptr, FILE_BEGIN) || fail_with_last_error();
}

bool os_offset(int fd, std::uint64_t& offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) {
        return fail_with_last_error();
    }
    offset = static_cast<std::uint64_t>(at.QuadPart);
    return true;
}

bool os_size(int fd, std::uint64_t& size) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(h, &bytes)) {
        return fail_with_last_error();
    }
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

bool os_truncate(int fd, std::uint64_t size) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // SetEndOfFile cuts at the file pointer; put the pointer back after, as
    // a truncation elsewhere leaves the offset alone.
    LARGE_INTEGER zero{}, saved{}, target{};
    target.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(h, zero, &saved, FILE_CURRENT) ||
        !::SetFilePointerEx(h, target, nullptr, FILE_BEGIN)) {
        return fail_with_last_error();
    }
    bool cut = ::SetEndOfFile(h) != 0;
    DWORD error = ::GetLastError();
    ::SetFilePointerEx(h, saved, nullptr, FILE_BEGIN);
    if (!cut) {
        errno = errno_from_win32(error);
    }
    return cut;
}

bool os_is_regular(int fd, bool& regular) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return fail_with_last_error();
    }
    if (type != FILE_TYPE_DISK) {
        regular = false;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return fail_with_last_error();
    }
    regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

bool os_copy(int in, int out, std::uint64_t count, const progress_callback& progress) {
    return os_copy_by_blocks(in, out, count, progress);
}

namespace {

bool identity_of(HANDLE h, file_identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return fail_with_last_error();
    }
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool os_identity(int fd, file_identity& id) {
    HANDLE h = handle_of(fd);
    return h != INVALID_HANDLE_VALUE && identity_of(h, id);
}

bool os_path_identity(const char* path, file_identity& id) {
    // No access rights: only the attributes are read, and the open works
    // on directories too.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail_with_last_error();
    }
    bool known = identity_of(h, id);
    int saved = errno;
    ::CloseHandle(h);
    errno = saved;
    return known;
}

bool os_remove(const char* path) {
    return ::DeleteFileW(wide_path(path).c_str()) || fail_with_last_error();
}

bool os_sync_directory_of(const char*) {
    // MOVEFILE_WRITE_THROUGH already waited for the rename to reach the
    // disk; a directory cannot be flushed on its own here.
    return true;
}

bool os_resolve_links(const char* path, std::string& target) {
    target = path;
    return true;
}

// Never called: os_maps_files is false.
bool os_map(int, std::uint64_t, std::size_t, const char*&) {
    errno = ENOTSUP;
    return false;
}

void os_unmap(const char*, std::size_t) {}

bool os_view_intact(const char*) {
    return true;
}

std::size_t os_map_granularity() {
    return 1 << 16;
}

}  // namespace quorlin
