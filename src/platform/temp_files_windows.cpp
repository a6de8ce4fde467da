// Files removed on an interrupt, on Windows: the console's control handler
// removes them; stale temporary files are found with FindFirstFileW.
#include <algorithm>
#include <array>
#include <cerrno>

#include "temp_files.h"
#include "temp_files_os.h"
#include "temp_names.h"
#include "windows_support.h"

namespace quorlin::temp_files_os {

using namespace windows;

namespace {

// The files an interrupt removes (a journal being written, a dot-lock).
// The control handler runs on a thread of its own and takes the lock
// before it looks at them, so that holding the lock holds interrupts off,
// and a file is never noted or forgotten under the handler's feet.
struct noted_file {
    std::array<wchar_t, 32768> path{};
    bool set = false;
};
std::array<noted_file, 4> noted_files;
SRWLOCK interrupt_lock = SRWLOCK_INIT;
// How deep the holds of the program's one thread go: the lock is taken by
// the outermost only, as an SRW lock cannot be taken twice.
int hold_depth = 0;

// The default handler, called next, ends the process. The lock stays taken
// until then, so that the program's thread, which goes on meanwhile, cannot
// make and note a file that nobody would remove.
BOOL WINAPI remove_on_control_event(DWORD) {
    ::AcquireSRWLockExclusive(&interrupt_lock);
    for (noted_file& file : noted_files) {
        if (file.set) {
            ::DeleteFileW(file.path.data());  // ours are open with deletion shared
        }
    }
    return FALSE;
}

void install_handler() {
    static const bool installed = ::SetConsoleCtrlHandler(remove_on_control_event, TRUE) != 0;
    (void)installed;
}

}  // namespace

void hold_interrupts() {
    if (hold_depth++ > 0) {
        return;
    }
    int saved_errno = errno;
    DWORD saved_error = ::GetLastError();
    install_handler();
    ::AcquireSRWLockExclusive(&interrupt_lock);
    ::SetLastError(saved_error);
    errno = saved_errno;
}

void release_interrupts() {
    if (--hold_depth > 0) {
        return;
    }
    ::ReleaseSRWLockExclusive(&interrupt_lock);
}

void remove_on_interrupt(const std::string& path) {
    interrupts_held held;
    std::wstring wide = wide_path(path);
    for (noted_file& file : noted_files) {
        if (!file.set && wide.size() < file.path.size()) {
            std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, file.path.data());
            file.set = true;
            break;
        }
    }
}

void forget_on_interrupt(const std::string& path) {
    interrupts_held held;
    std::wstring wide = wide_path(path);
    for (noted_file& file : noted_files) {
        if (file.set && wide == file.path.data()) {
            file.set = false;
        }
    }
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
