// Windows side of the platform layer. Descriptors are C runtime fds wrapped
// around Win32 handles; all I/O goes through the handles, so the runtime's
// text mode never touches a byte and the only line-end conversion is the one
// done for the console here. Names are UTF-8 inside the program and reach
// the system through the wide-character API (wide_path), so a name need not
// fit the ANSI code page, nor a path MAX_PATH.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "command_line.h"
#include "platform.h"
#include "temp_names.h"
#include "utf8.h"

namespace quorlin {

namespace {

// What the runtime does not keep about a descriptor: append mode, a lock,
// and how it was opened, so that os_lock can open the same name again.
struct open_file {
    int fd = -1;
    bool append = false;
    bool locked = false;
    bool create = false;
    DWORD access = 0;
    std::string path;
};
// The tool holds a handful of files at a time.
std::array<open_file, 32> open_files;

open_file* find_open_file(int fd) {
    for (open_file& file : open_files) {
        if (fd >= 0 && file.fd == fd) {
            return &file;
        }
    }
    return nullptr;
}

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

// Leaves the last Win32 error in errno; always false, for `return fail();`.
bool fail() {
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

bool is_directory(const char* path) {
    DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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
        errno =
            error == ERROR_ACCESS_DENIED && is_directory(path) ? EISDIR : errno_from_win32(error);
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

int open_fd(const char* path, DWORD access, DWORD disposition, bool append = false) {
    open_file* slot = nullptr;
    for (open_file& file : open_files) {
        if (file.fd < 0) {
            slot = &file;
            break;
        }
    }
    if (slot == nullptr) {
        errno = EMFILE;
        return -1;
    }
    HANDLE h = open_handle(path, access, disposition);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int fd = fd_for_handle(h, access);
    if (fd < 0) {
        return -1;
    }
    slot->fd = fd;
    slot->append = append;
    slot->locked = false;
    // Opened again after a wait for the writers' mutex: an appender may
    // create the file then, since a failed addition that created it
    // removes it again.
    slot->create = disposition == OPEN_ALWAYS || disposition == CREATE_NEW || append;
    slot->access = access;
    slot->path = path;
    return fd;
}

enum class write_at { offset, end };

bool write_handle(HANDLE h, std::string_view data, write_at where) {
    while (!data.empty()) {
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        // An offset of all ones writes at the file's end, atomically with
        // respect to other writers.
        OVERLAPPED end_of_file{};
        end_of_file.Offset = 0xFFFFFFFF;
        end_of_file.OffsetHigh = 0xFFFFFFFF;
        if (!::WriteFile(h, data.data(), chunk, &written,
                         where == write_at::end ? &end_of_file : nullptr)) {
            return fail();
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

// The C runtime must not translate standard output or error itself: the
// one conversion to the console's line end happens in os_write_stdout.
void use_binary_standard_streams() {
    static const bool done = [] {
        ::_setmode(1, _O_BINARY);
        ::_setmode(2, _O_BINARY);
        return true;
    }();
    (void)done;
}

HANDLE standard_handle(int fd) {
    use_binary_standard_streams();
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        // The C runtime leaves a standard descriptor closed when it could not
        // tell the type of the inherited handle; the handle itself may still
        // be good, and a message must not vanish for that.
        h = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return INVALID_HANDLE_VALUE;
        }
    }
    return h;
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return ::GetConsoleMode(h, &mode) != 0;
}

// A console shows UTF-16; bytes written to it are read in its code page,
// which turns a name in another script into other characters.
bool write_console(HANDLE h, std::string_view text) {
    std::wstring wide = wide_of(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD chunk = left.size() > 8192 ? 8192 : static_cast<DWORD>(left.size());
        if (chunk < left.size() && left[chunk - 1] >= 0xD800 && left[chunk - 1] <= 0xDBFF) {
            --chunk;  // keep a surrogate pair together
        }
        DWORD written = 0;
        if (!::WriteConsoleW(h, left.data(), chunk, &written, nullptr)) {
            return fail();
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        left.remove_prefix(written);
    }
    return true;
}

// Each "\n" as the console's line end, CR LF.
bool write_console_line_ends(HANDLE h, std::string_view text) {
    std::array<char, 4096> converted;
    std::size_t used = 0;
    for (char c : text) {
        if (used + 2 > converted.size()) {
            if (!write_handle(h, std::string_view(converted.data(), used), write_at::offset)) {
                return false;
            }
            used = 0;
        }
        if (c == '\n') {
            converted[used++] = '\r';
        }
        converted[used++] = c;
    }
    return write_handle(h, std::string_view(converted.data(), used), write_at::offset);
}

}  // namespace

// The runtime's argv holds the command line converted to the ANSI code
// page, where a character outside it has already become '?'; so the
// command line is taken again as the system holds it, in UTF-16, and split
// by the runtime's own rules. (CommandLineToArgvW would do the same, but
// loading shell32 for it doubles the program's start-up time.)
std::vector<std::string> os_arguments(int, char**) {
    std::vector<std::string> args;
    for (const std::wstring& word : split_command_line<wchar_t>(::GetCommandLineW())) {
        args.push_back(utf8_of(word));
    }
    return args;
}

int os_open_read(const char* path) {
    return open_fd(path, GENERIC_READ, OPEN_EXISTING);
}

int os_open_read_write(const char* path, bool append) {
    return open_fd(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, append);
}

int os_create_read_write(const char* path, bool append) {
    return open_fd(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, append);
}

int os_create_exclusive(const char* path) {
    return open_fd(path, GENERIC_WRITE, CREATE_NEW);
}

int os_open_existing_for_write(const char* path) {
    return open_fd(path, GENERIC_WRITE, OPEN_EXISTING);
}

namespace {

// Where a name's last component starts: after a slash, a backslash or the
// colon of a drive.
std::size_t name_start_of(std::string_view path) {
    std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string temp_prefix_of(const char* target) {
    return temp_prefix(target, name_start_of(target));
}

}  // namespace

void os_remove_stale_temps(const char* target) {
    const std::string prefix = temp_prefix_of(target);
    const std::size_t name_start = name_start_of(prefix);
    const std::string dir = prefix.substr(0, name_start);
    const std::string_view name_prefix = std::string_view(prefix).substr(name_start);
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(wide_path(prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // The pattern also matches short 8.3 names and any case; only the
        // exact shape of our own names counts.
        std::string name = utf8_of(found.cFileName);
        if (!is_temp_name(name, name_prefix) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        ::DeleteFileW(wide_path(dir + name).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

namespace {

// Set while a temporary file exists; read by the console's control handler,
// which runs on a thread of its own, so a plain buffer and a flag. The lock
// makes the handler wait while a file is being created and noted.
std::array<wchar_t, 32768> interrupt_path{};
volatile LONG interrupt_path_set = 0;
SRWLOCK interrupt_lock = SRWLOCK_INIT;

BOOL WINAPI remove_on_control_event(DWORD) {
    ::AcquireSRWLockExclusive(&interrupt_lock);
    if (::InterlockedCompareExchange(&interrupt_path_set, 0, 0) != 0) {
        ::DeleteFileW(interrupt_path.data());  // ours is open with delete shared
    }
    ::ReleaseSRWLockExclusive(&interrupt_lock);
    return FALSE;  // the default handler ends the process as before
}

}  // namespace

int os_create_temp_beside(const char* target, std::string& temp_path) {
    static const bool installed = ::SetConsoleCtrlHandler(remove_on_control_event, TRUE) != 0;
    (void)installed;
    static unsigned counter = 0;
    unsigned long long seed =
        static_cast<unsigned long long>(::GetCurrentProcessId()) * 2654435761ULL +
        static_cast<unsigned long long>(::GetTickCount64()) +
        static_cast<unsigned long long>(::time(nullptr)) + (++counter) * 40503ULL;
    // An interrupt after the file exists but before it is noted for removal
    // would leave it behind: the handler waits until both are done.
    ::AcquireSRWLockExclusive(&interrupt_lock);
    int fd = create_temp_file(temp_prefix_of(target), seed, temp_path, [](const char* path) {
        return open_fd(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    });
    if (fd >= 0) {
        std::wstring wide = wide_path(temp_path);
        if (wide.size() < interrupt_path.size()) {
            std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, interrupt_path.data());
            ::InterlockedExchange(&interrupt_path_set, 1);
        }
    }
    ::ReleaseSRWLockExclusive(&interrupt_lock);
    return fd;
}

void os_forget_on_interrupt() {
    ::InterlockedExchange(&interrupt_path_set, 0);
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
    const open_file* file = find_open_file(fd);
    return h != INVALID_HANDLE_VALUE &&
           write_handle(h, data,
                        file != nullptr && file->append ? write_at::end : write_at::offset);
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
    if (open_file* file = find_open_file(fd)) {
        if (file->locked) {
            // Locks left to the close are released "when resources allow";
            // a run waiting for this folder should not have to wait for that.
            HANDLE h = handle_of(fd);
            OVERLAPPED whole{};
            if (h != INVALID_HANDLE_VALUE) {
                ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
            }
        }
        *file = open_file();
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
    return ::SetFilePointerEx(h, distance, nullptr, FILE_BEGIN) || fail();
}

bool os_offset(int fd, std::uint64_t& offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) {
        return fail();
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
        return fail();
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
        return fail();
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
        return fail();
    }
    if (type != FILE_TYPE_DISK) {
        regular = false;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return fail();
    }
    regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

bool os_copy(int in, int out, std::uint64_t count, progress_line* progress) {
    return os_copy_by_blocks(in, out, count, progress);
}

namespace {

bool identity_of(HANDLE h, file_identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return fail();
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
        return fail();
    }
    bool known = identity_of(h, id);
    int saved = errno;
    ::CloseHandle(h);
    errno = saved;
    return known;
}

bool os_copy_permissions(int, int) {
    // The folder was opened for writing, so it carries no read-only
    // attribute to copy; its access list came from the directory, as the
    // new file's does.
    return true;
}

bool os_replace(const char* from, const char* to) {
    // Windows refuses to replace a file while anyone holds it open: a
    // reader that was waiting for the folder's lock reads it to the end and
    // closes it, and a scanner or an indexer lets go after a moment.
    // Retrying for about five seconds rides that out; the folder stays whole
    // either way.
    const std::wstring wide_from = wide_path(from), wide_to = wide_path(to);
    for (DWORD pause = 10;; pause *= 2) {
        if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        DWORD error = ::GetLastError();
        if (pause > 2560 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            errno = errno_from_win32(error);
            return false;
        }
        ::Sleep(pause);
    }
}

bool os_remove(const char* path) {
    return ::DeleteFileW(wide_path(path).c_str()) || fail();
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

namespace {

// A named mutex per folder name that a writer holds from its lock until the
// process ends. Windows replaces a file only while nobody holds it open,
// so a deletion must close the folder, giving up its file lock, before it
// can put the new folder in place; the mutex keeps the other writers out
// through that gap. Readers need no part in it: they wait on the file lock
// and at worst read the folder that is about to be replaced.
HANDLE writer_mutex(const char* path) {
    std::wstring full = full_path_of(wide_of(path));
    if (full.empty()) {
        return nullptr;
    }
    // Names are case-blind, in every script; a hash of the upper-case full
    // path (as UTF-8, so that an ASCII path hashes as it always did) keeps
    // the object name short and free of backslashes.
    std::wstring upper(full.size(), L'\0');
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                        static_cast<int>(full.size()), upper.data(), static_cast<int>(upper.size()),
                        nullptr, nullptr, 0) == static_cast<int>(full.size())) {
        full = upper;
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : utf8_of(full)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::wstring suffix = L"quorlin-folder-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        suffix += L"0123456789abcdef"[(hash >> shift) & 0xF];
    }
    // Global reaches other sessions on this machine; where that is refused,
    // this session at least.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + suffix).c_str());
    if (mutex == nullptr) {
        mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + suffix).c_str());
    }
    return mutex;
}

// Points fd at the null device, closing the file it had.
bool park(int fd) {
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        return fail();
    }
    int placeholder = fd_for_handle(nul, GENERIC_READ);
    if (placeholder < 0) {
        return false;
    }
    bool moved = ::_dup2(placeholder, fd) == 0;
    ::_close(placeholder);
    return moved;
}

// Points fd at whatever file the name holds now.
bool reopen(const open_file& file) {
    HANDLE h =
        open_handle(file.path.c_str(), file.access, file.create ? OPEN_ALWAYS : OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    int fresh = fd_for_handle(h, file.access);
    if (fresh < 0) {
        return false;
    }
    bool moved = ::_dup2(fresh, file.fd) == 0;
    ::_close(fresh);
    return moved;
}

bool hold_writer_mutex(const open_file& file) {
    // Never closed: the mutex stays ours until the process ends.
    HANDLE mutex = writer_mutex(file.path.c_str());
    if (mutex == nullptr) {
        return true;  // the file lock alone, as between machines
    }
    DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
        // Holding the folder open while we wait would stop the holder's
        // replace; wait with it closed and open the name again after.
        if (!park(file.fd)) {
            return false;
        }
        waited = ::WaitForSingleObject(mutex, INFINITE);
        if (waited != WAIT_FAILED && !reopen(file)) {
            return false;
        }
    }
    // An abandoned mutex is the normal case: its last holder has exited.
    return waited != WAIT_FAILED || fail();
}

}  // namespace

lock_status os_lock(int fd, bool exclusive) {
    open_file* file = find_open_file(fd);
    if (exclusive && file != nullptr && !hold_writer_mutex(*file)) {
        return lock_status::failed;
    }
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return lock_status::failed;
    }
    // The whole file, however far it grows; on a synchronous handle the
    // call waits until the lock is granted.
    OVERLAPPED whole{};
    if (::LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        if (file != nullptr) {
            file->locked = true;
        }
        return lock_status::locked;
    }
    DWORD error = ::GetLastError();
    errno = errno_from_win32(error);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return lock_status::unsupported;
    }
    return lock_status::failed;
}

bool os_write_stdout(std::string_view text) {
    HANDLE h = standard_handle(1);
    return h != INVALID_HANDLE_VALUE && write_console_line_ends(h, text);
}

// Diagnostics go out as they are, one "\n" per line, as on every platform:
// UTF-8 to a file or a pipe, and as text to a console, so that a file's
// name reads as it was typed.
bool os_write_stderr(std::string_view text) {
    HANDLE h = standard_handle(2);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    return is_console(h) ? write_console(h, text) : write_handle(h, text, write_at::offset);
}

bool os_stderr_is_terminal() {
    HANDLE h = standard_handle(2);
    return h != INVALID_HANDLE_VALUE && is_console(h);
}

std::string os_error_text(int error_number) {
    if (error_number == os_error_shrank) {
        return "folder shrank while being read";
    }
    return std::strerror(error_number);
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
