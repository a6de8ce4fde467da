// Files removed on an interrupt, on POSIX systems: a signal handler removes
// them; stale temporary files are found with readdir.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "directory_posix.h"
#include "temp_files_os.h"
#include "temp_names.h"

namespace quorlin::temp_files_os {

namespace {

// The files an interrupt removes (a journal being written, a dot-lock);
// read by the signal handler, so plain buffers and flags, not strings.
struct noted_file {
    // A path is noted only if it fits here with its terminator, so it must be shorter than
    // PATH_MAX.
    std::array<char, PATH_MAX> path{};
    // Nonzero marks the slot as in use, and the handler unlinks only such slots.
    volatile sig_atomic_t set = 0;
};
// Four slots: while all are taken, a further path is not noted at all.
std::array<noted_file, 4> noted_files;

// Unlinks each noted file, then restores the default action and raises the signal again, so the
// process ends as that signal would end it.
extern "C" void remove_and_die(int signal_number) {
    for (noted_file& file : noted_files) {
        if (file.set != 0) {
            ::unlink(file.path.data());
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t mask_before_hold;
// Counts nested holds. Only the outermost hold saves the mask, and only the matching release
// restores it: after hold, hold, release, signals stay blocked.
int hold_depth = 0;

}  // namespace

void hold_interrupts() {
    if (hold_depth++ > 0) {
        return;
    }
    // Restored afterwards so that a caller's errno survives the hold, as the header promises.
    int saved_errno = errno;
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal_number : interrupt_signals) {
        sigaddset(&interrupts, signal_number);
    }
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &mask_before_hold);
    errno = saved_errno;
}

void release_interrupts() {
    if (--hold_depth > 0) {
        return;
    }
    int saved_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
    errno = saved_errno;
}

void remove_on_interrupt(const std::string& path) {
    for (noted_file& file : noted_files) {
        // Takes the first free slot that fits, and copies size()+1 bytes so the terminator comes
        // along.
        if (file.set == 0 && path.size() < file.path.size()) {
            std::memcpy(file.path.data(), path.c_str(), path.size() + 1);
            file.set = 1;
            break;
        }
    }
    // The handler is installed once, on first use, for all four signals, with nothing extra
    // blocked while it runs.
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction action {};
        action.sa_handler = remove_and_die;
        sigemptyset(&action.sa_mask);
        for (int signal_number : interrupt_signals) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }
}

void forget_on_interrupt(const std::string& path) {
    for (noted_file& file : noted_files) {
        // Compares by content and clears every matching slot, so a path noted twice is forgotten
        // entirely.
        if (file.set != 0 && path == file.path.data()) {
            file.set = 0;
        }
    }
}

void remove_temp_files_in(const std::string& dir, std::string_view name_prefix) {
    posix::remove_entries_in(
        dir, [name_prefix](std::string_view name) { return is_temp_name(name, name_prefix); });
}

}  // namespace quorlin::temp_files_os
