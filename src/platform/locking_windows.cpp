// Locks on Windows: LockFileEx over the whole file, and dot-locks made by an
// exclusive create, which is exact on the file systems Windows writes.
#include <array>
#include <cerrno>
#include <cstdint>

#include "locking.h"
#include "windows_support.h"

namespace quorlin {

using namespace windows;

namespace {

// The whole file, however far it grows.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

lock_status lock_whole(int fd, DWORD flags) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return lock_status::failed;
    }
    // On a synchronous handle the call returns once it is granted, or at
    // once with LOCKFILE_FAIL_IMMEDIATELY.
    OVERLAPPED whole{};
    if (::LockFileEx(h, flags, 0, whole_low, whole_high, &whole)) {
        return lock_status::locked;
    }
    DWORD error = ::GetLastError();
    errno = errno_from_win32(error);
    if ((flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 &&
        (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ||
         error == ERROR_SHARING_VIOLATION)) {
        return lock_status::busy;
    }
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return lock_status::unsupported;
    }
    return lock_status::failed;
}

// Opens a file by its own name, not a link's target, with no access beyond
// `access`; sets errno on a failure.
HANDLE open_itself(const std::string& path, DWORD access) {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail_with_last_error();
    }
    return h;
}

class handle_closer {
  public:
    explicit handle_closer(HANDLE h) : h_(h) {}
    handle_closer(const handle_closer&) = delete;
    handle_closer& operator=(const handle_closer&) = delete;
    ~handle_closer() {
        if (h_ != INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            ::CloseHandle(h_);
            ::SetLastError(error);
        }
    }
    HANDLE get() const { return h_; }
    // Closes now and says whether the close succeeded.
    bool close() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h == INVALID_HANDLE_VALUE || ::CloseHandle(h) != 0;
    }

  private:
    HANDLE h_;
};

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::uint64_t ticks_of(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Marks the open file h for deletion. Where the system has it, with POSIX
// semantics: the name goes at once, not when the last program that has the
// file open closes it, so that the next lock can be made straight away.
bool delete_by_handle(HANDLE h) {
    // Windows 10 1607's class, which the headers declare only for a later
    // target; older systems refuse it, and the plain deletion follows.
    constexpr auto disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    FILE_DISPOSITION_INFO_EX now{};
    now.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    if (::SetFileInformationByHandle(h, disposition_info_ex, &now, sizeof now)) {
        return true;
    }
    FILE_DISPOSITION_INFO on_close{};
    on_close.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &on_close, sizeof on_close) ||
           fail_with_last_error();
}

// Whether anything has the name `path`, also a file that is being deleted
// (which cannot be opened, and cannot be created anew yet either).
bool name_taken(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           ::GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

lock_status os_lock(int fd, bool exclusive) {
    return lock_whole(fd, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
}

lock_status os_try_lock(int fd, bool exclusive) {
    return lock_whole(fd, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY);
}

void os_unlock(int fd) {
    int saved = errno;
    HANDLE h = handle_of(fd);
    OVERLAPPED whole{};
    if (h != INVALID_HANDLE_VALUE) {
        ::UnlockFileEx(h, 0, whole_low, whole_high, &whole);
    }
    errno = saved;
}

lock_file_status os_create_lock_file(const std::string& lock_path, std::string_view content,
                                     file_identity& id) {
    const std::wstring wide = wide_path(lock_path);
    handle_closer lock(::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock.get() == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        errno = errno_from_win32(error);
        switch (error) {
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return lock_file_status::exists;
            case ERROR_ACCESS_DENIED:
                // Refused also where a lock file is there but being deleted.
                if (name_taken(wide)) {
                    errno = EEXIST;
                    return lock_file_status::exists;
                }
                return lock_file_status::not_permitted;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_INVALID_NAME:
                if (!name_too_long(lock_path, error)) {
                    return lock_file_status::failed;
                }
                errno = ENAMETOOLONG;
                return lock_file_status::not_permitted;
            case ERROR_WRITE_PROTECT:
            case ERROR_FILENAME_EXCED_RANGE:
            case ERROR_NETWORK_ACCESS_DENIED:
                return lock_file_status::not_permitted;
            default:
                return lock_file_status::failed;
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool written = write_handle(lock.get(), content, write_at::file_pointer);
    if (written && !::GetFileInformationByHandle(lock.get(), &info)) {
        written = fail_with_last_error();
    }
    if (!written) {
        int saved = errno;
        delete_by_handle(lock.get());
        lock.close();
        errno = saved;
        return lock_file_status::failed;
    }
    if (!lock.close()) {
        // Whether it holds what it should is unknown: it goes again.
        int saved = errno_from_win32(::GetLastError());
        ::DeleteFileW(wide.c_str());
        errno = saved;
        return lock_file_status::failed;
    }
    id = identity_of(info);
    return lock_file_status::created;
}

bool os_read_lock_file(const std::string& lock_path, lock_file_info& info) {
    handle_closer lock(open_itself(lock_path, GENERIC_READ));
    if (lock.get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::array<char, 256> buffer;
    DWORD got = 0;
    BY_HANDLE_FILE_INFORMATION facts;
    if (!::ReadFile(lock.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        !::GetFileInformationByHandle(lock.get(), &facts)) {
        return fail_with_last_error();
    }
    info.content.assign(buffer.data(), got);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // File times count 100-nanosecond ticks.
    std::uint64_t written = ticks_of(facts.ftLastWriteTime), at = ticks_of(now);
    info.age_seconds = at > written ? (at - written) / 10'000'000 : 0;
    info.id = identity_of(facts);
    return true;
}

bool os_remove_lock_file(const std::string& lock_path, const file_identity& id) {
    // Opened, compared and deleted through one handle: no other file can
    // take the name in between.
    handle_closer lock(open_itself(lock_path, DELETE | FILE_READ_ATTRIBUTES));
    if (lock.get() == INVALID_HANDLE_VALUE) {
        return errno == ENOENT;
    }
    BY_HANDLE_FILE_INFORMATION facts;
    if (!::GetFileInformationByHandle(lock.get(), &facts)) {
        return fail_with_last_error();
    }
    if (identity_of(facts) != id) {
        return true;  // not ours any more
    }
    return delete_by_handle(lock.get()) && (lock.close() || fail_with_last_error());
}

bool os_touch(const std::string& path) {
    handle_closer file(::CreateFileW(wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return fail_with_last_error();
    }
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return ::SetFileTime(file.get(), nullptr, &now, &now) || fail_with_last_error();
}

long os_process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

std::string os_host_name() {
    std::array<wchar_t, 256> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) || size == 0) {
        return "localhost";
    }
    return utf8_of(std::wstring_view(name.data(), size));
}

bool os_process_alive(long pid) {
    if (pid <= 0) {
        return true;
    }
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // A process we may not open is there all the same; an identifier
        // that names none is refused as a bad parameter.
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process that has exited stays while anyone holds it open.
    bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

void os_sleep_milliseconds(unsigned milliseconds) {
    ::Sleep(milliseconds);
}

}  // namespace quorlin
