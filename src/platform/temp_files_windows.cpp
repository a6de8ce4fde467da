// Temporary files on Windows: a console control handler removes the one in
// progress, and stale ones are found with FindFirstFileW.
#include <algorithm>
#include <array>
#include <cerrno>

#include "temp_files_os.h"
#include "temp_names.h"
#include "windows_support.h"

namespace quorlin::temp_files_os {

using namespace windows;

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

void hold_interrupts() {
    static const bool installed = ::SetConsoleCtrlHandler(remove_on_control_event, TRUE) != 0;
    (void)installed;
    ::AcquireSRWLockExclusive(&interrupt_lock);
}

void release_interrupts() {
    ::ReleaseSRWLockExclusive(&interrupt_lock);
}

void remove_on_interrupt(const std::string& path) {
    std::wstring wide = wide_path(path);
    if (wide.size() < interrupt_path.size()) {
        std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, interrupt_path.data());
        ::InterlockedExchange(&interrupt_path_set, 1);
    }
}

void forget_on_interrupt() {
    ::InterlockedExchange(&interrupt_path_set, 0);
}

void remove_temp_files_in(const std::string& dir, std::string_view name_prefix) {
    WIN32_FIND_DATAW found;
    HANDLE search =
        ::FindFirstFileW(wide_path(dir + std::string(name_prefix) + "*").c_str(), &found);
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

}  // namespace quorlin::temp_files_os
