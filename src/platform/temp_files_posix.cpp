// Temporary files on POSIX systems: a signal handler removes the one in
// progress, and stale ones are found with readdir.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "temp_files_os.h"
#include "temp_names.h"

namespace quorlin::temp_files_os {

namespace {

// Set while a temporary file exists; read by the signal handler, so a plain
// buffer, not a string.
std::array<char, PATH_MAX> interrupt_path{};
volatile sig_atomic_t interrupt_path_set = 0;

extern "C" void remove_and_die(int signal_number) {
    if (interrupt_path_set != 0) {
        ::unlink(interrupt_path.data());
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t mask_before_hold;

}  // namespace

void hold_interrupts() {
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
    int saved_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
    errno = saved_errno;
}

void remove_on_interrupt(const std::string& path) {
    if (path.size() >= interrupt_path.size()) {
        return;
    }
    std::memcpy(interrupt_path.data(), path.c_str(), path.size() + 1);
    interrupt_path_set = 1;
    struct sigaction action {};
    action.sa_handler = remove_and_die;
    sigemptyset(&action.sa_mask);
    for (int signal_number : interrupt_signals) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

void forget_on_interrupt() {
    interrupt_path_set = 0;
}

unsigned long long process_number() {
    return static_cast<unsigned long long>(::getpid());
}

void remove_temp_files_in(const std::string& dir, std::string_view name_prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.empty() ? "." : dir.c_str()),
                                                ::closedir);
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (is_temp_name(name, name_prefix)) {
            ::unlink((dir + std::string(name)).c_str());
        }
    }
}

}  // namespace quorlin::temp_files_os
