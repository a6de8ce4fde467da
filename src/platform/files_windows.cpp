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
           write_handle(h, data, opened_for_append(fd) ? write_at::end : write_at::file_pointer);
}

namespace {

// The handle's own file pointer, which ReadFile and WriteFile move even
// where they are given an offset; os_read_at and os_write_all_at put it
// back, as pread and pwrite never move it. The program has one thread that
// does I/O, so nothing can come between.
class file_pointer_kept {
  public:
    explicit file_pointer_kept(HANDLE h) : h_(h) {
        LARGE_INTEGER zero{};
        kept_ = ::SetFilePointerEx(h, zero, &at_, FILE_CURRENT) != 0;
    }
    file_pointer_kept(const file_pointer_kept&) = delete;
    file_pointer_kept& operator=(const file_pointer_kept&) = delete;
    ~file_pointer_kept() {
        if (kept_) {
            DWORD error = ::GetLastError();
            ::SetFilePointerEx(h_, at_, nullptr, FILE_BEGIN);
            ::SetLastError(error);
        }
    }

  private:
    HANDLE h_;
    LARGE_INTEGER at_{};
    bool kept_ = false;
};

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

long os_read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    file_pointer_kept kept(h);
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    OVERLAPPED at = at_offset(offset);
    if (!::ReadFile(h, buffer, chunk, &got, &at)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = errno_from_win32(error);
        return -1;
    }
    return static_cast<long>(got);
}

// At the offset also on a descriptor opened for appending: the offset is
// given to WriteFile explicitly, and appending is only what os_write_all
// asks of it.
bool os_write_all_at(int fd, std::string_view data, std::uint64_t offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    file_pointer_kept kept(h);
    return write_handle(h, data, write_at::given_offset, offset);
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

bool os_copy_range(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                   std::uint64_t count, const progress_callback& progress) {
    return os_copy_range_by_blocks(in, in_offset, out, out_offset, count, progress);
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

bool os_is_directory(const char* path) {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool os_replace(const char* from, const char* to) {
    return ::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING) ||
           fail_with_last_error();
}

bool os_set_modified_time(int fd, std::int64_t seconds) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // File times count 100 ns from 1601-01-01, 11644473600 s before 1970.
    constexpr std::int64_t from_1601 = 11644473600;
    constexpr std::int64_t latest = 0x7FFFFFFFFFFFFFFF / 10000000 - from_1601;
    std::int64_t since_1601 = (seconds > latest ? latest : seconds) + from_1601;
    if (since_1601 < 0) {
        since_1601 = 0;
    }
    ULARGE_INTEGER ticks{};
    ticks.QuadPart = static_cast<ULONGLONG>(since_1601) * 10000000;
    FILETIME modified{ticks.LowPart, ticks.HighPart};
    return ::SetFileTime(h, nullptr, nullptr, &modified) || fail_with_last_error();
}

bool os_sync_directory_of(const char*) {
    // A directory cannot be flushed on its own here; NTFS logs the change
    // of its entries before the file's own data is flushed.
    return true;
}

namespace {

// Whether path itself (not what it leads to) is a symbolic link or a
// junction: a reparse point that stands for another name. Other reparse
// points (cloud placeholders, deduplicated files) are files in their own
// right.
bool is_name_surrogate(const std::wstring& wide) {
    // The attributes of a link are its own; only a reparse point needs the
    // second look for its tag.
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

// A final path without its \\?\ prefix where the rest is a plain path
// short enough to be used as it is, so that a message names the file as a
// user writes it.
std::wstring without_long_prefix(const std::wstring& path) {
    std::wstring shorter;
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        shorter = L"\\\\" + path.substr(8);
    } else if (path.starts_with(L"\\\\?\\") && path.size() > 6 && path[5] == L':') {
        shorter = path.substr(4);
    }
    return !shorter.empty() && shorter.size() < MAX_PATH ? shorter : path;
}

}  // namespace

bool os_resolve_links(const char* path, std::string& target) {
    target = path;
    const std::wstring wide = wide_path(path);
    if (!is_name_surrogate(wide)) {
        return true;
    }
    HANDLE h =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // A link to nothing: nothing to resolve, as where nothing is there.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
               fail_with_last_error();
    }
    std::wstring final_path(32768, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (length == 0 || length >= final_path.size()) {
        errno = errno_from_win32(error);
        return false;
    }
    final_path.resize(length);
    target = utf8_of(without_long_prefix(final_path));
    return true;
}

bool os_is_dangling_link(const char* path) {
    const std::wstring wide = wide_path(path);
    if (!is_name_surrogate(wide)) {
        return false;
    }
    // Followed to its end, which is not there.
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Each component in turn; what is there already, or cannot be made because
// it is a drive or a share's root, is passed over, and the whole must be a
// directory at the end. Its permissions come from the directory above, as
// for every new file here.
bool os_make_directories(const std::string& path) {
    const std::wstring wide = wide_path(path);
    // The \\?\ prefix itself is no directory.
    std::size_t from = wide.starts_with(L"\\\\?\\") ? 4 : 0;
    DWORD last_error = ERROR_SUCCESS;
    for (std::size_t separator = wide.find_first_of(L"\\/", from + 1);;
         separator = wide.find_first_of(L"\\/", separator + 1)) {
        std::wstring part = wide.substr(0, separator);
        if (!part.empty() && part.back() != L':' && !::CreateDirectoryW(part.c_str(), nullptr)) {
            DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS) {
                last_error = error;
            }
        }
        if (separator == std::wstring::npos) {
            break;
        }
    }
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = errno_from_win32(last_error != ERROR_SUCCESS ? last_error : ::GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool os_state_directory(std::string& path) {
    // From the wide environment, so that a profile in any script is found;
    // a relative value would name a place under the working directory.
    DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    std::wstring value(size, L'\0');
    DWORD length = size == 0 ? 0 : ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    if (length == 0 || length >= size) {
        errno = ENOENT;
        return false;
    }
    value.resize(length);
    bool absolute =
        (value.size() >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/')) ||
        value.starts_with(L"\\\\") || value.starts_with(L"//");
    if (!absolute) {
        errno = ENOENT;
        return false;
    }
    while (value.size() > 3 && (value.back() == L'\\' || value.back() == L'/')) {
        value.pop_back();
    }
    path = utf8_of(value) + "\\quorlin";
    return true;
}

// Never called: os_maps_files is false.
bool os_map(int, std::uint64_t, std::size_t, bool, const char*&) {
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
