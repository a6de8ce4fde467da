// Locks on Windows: LockFileEx over the whole file, and a named mutex per
// folder that keeps writers apart while a deletion has the folder closed.
#include <cstdint>

#include "locking.h"
#include "windows_support.h"

namespace quorlin {

using namespace windows;

namespace {

// The mutex of the folder `path` names, made if it is not there yet; null
// where it cannot be had.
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

}  // namespace

bool os_keep_other_writers_out(const char* path) {
    // Never closed: the mutex stays ours until the process ends.
    HANDLE mutex = writer_mutex(path);
    if (mutex == nullptr) {
        return true;  // the file lock alone, as between machines
    }
    // An abandoned mutex is the normal case: its last holder has exited.
    return ::WaitForSingleObject(mutex, INFINITE) != WAIT_FAILED || fail_with_last_error();
}

lock_status os_lock(int fd, bool exclusive) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        return lock_status::failed;
    }
    // The whole file, however far it grows; on a synchronous handle the
    // call waits until the lock is granted.
    OVERLAPPED whole{};
    if (::LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        return lock_status::locked;
    }
    DWORD error = ::GetLastError();
    errno = errno_from_win32(error);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return lock_status::unsupported;
    }
    return lock_status::failed;
}

}  // namespace quorlin
