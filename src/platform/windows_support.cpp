#include "windows_support.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "files.h"
#include "utf8.h"

namespace quorlin::windows {

int errno_from_win32(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_NO_MORE_FILES:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_FUNCTION:
            return EINVAL;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_TARGET_HANDLE:
        case ERROR_DIRECT_ACCESS_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_SEEK_ON_DEVICE:
            return ESPIPE;
        case ERROR_NOT_SUPPORTED:
            return ENOSYS;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_BUSY:
        case ERROR_PIPE_BUSY:
            return EBUSY;
        default:
            return EIO;
    }
}

// Leaves the last Win32 error in errno; always false, for `return fail_with_last_error();`.
bool fail_with_last_error() {
    errno = errno_from_win32(::GetLastError());
    return false;
}

HANDLE handle_of(int fd) {
    intptr_t h = ::_get_osfhandle(fd);
    if (h == -1 || h == -2) {
        errno = EBADF;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(h);
}

std::string utf8_of(std::wstring_view wide) {
    return utf8_from_utf16<wchar_t>(wide);
}

std::wstring wide_of(std::string_view text) {
    return utf16_from_utf8<wchar_t>(text);
}

// A path's full form, as Windows resolves it against the working
// directory; empty when it cannot.
std::wstring full_path_of(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring full(size, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return {};
    }
    full.resize(length);
    return full;
}

// A UTF-8 name as the wide-character API takes it. Where the full path
// reaches MAX_PATH, it is given in the \\?\ form, which Windows takes at
// any length without asking for a setting; shorter paths go as they are, so
// that names such as NUL keep their usual meaning.
std::wstring wide_path(std::string_view path) {
    std::wstring wide = wide_of(path);
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    std::wstring full = full_path_of(wide);
    if (full.size() < MAX_PATH) {
        return wide;
    }
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
        return full;
    }
    if (full.starts_with(L"\\\\")) {  // \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

bool name_too_long(std::string_view path, DWORD error) {
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_NAME ||
            error == ERROR_FILENAME_EXCED_RANGE) &&
           path.size() - name_start_of(path) > 255;
}

namespace {

bool is_directory(const char* path) {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Every open shares reading, writing and deletion, so that another run (or
// another program) can still open, lock, rename or delete a file we hold.
HANDLE open_handle(const char* path, DWORD access, DWORD disposition) {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // Windows refuses to open a directory as a file with "access denied";
        // say what is really wrong.
        errno = error == ERROR_ACCESS_DENIED && is_directory(path)        ? EISDIR
                : disposition == CREATE_NEW && name_too_long(path, error) ? ENAMETOOLONG
                                                                          : errno_from_win32(error);
    }
    return h;
}

int fd_for_handle(HANDLE h, DWORD access) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h),
                               _O_BINARY | (access == GENERIC_READ ? _O_RDONLY : 0));
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool write_handle(HANDLE h, std::string_view data, write_at where, std::uint64_t offset) {
    while (!data.empty()) {
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        // An offset of all ones writes at the file's end.
        std::uint64_t at = where == write_at::end ? ~std::uint64_t{0} : offset;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        if (!::WriteFile(h, data.data(), chunk, &written,
                         where == write_at::file_pointer ? nullptr : &position)) {
            return fail_with_last_error();
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(written);
        offset += written;
    }
    return true;
}

}  // namespace quorlin::windows
