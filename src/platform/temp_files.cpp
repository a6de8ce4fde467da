// Temporary files beside the folder, the same on every platform but for
// what temp_files_os.h asks of each.
#include "temp_files.h"

#include <chrono>

#include "files.h"
#include "temp_files_os.h"
#include "temp_names.h"

namespace quorlin {

namespace {

std::string temp_prefix_of(const char* target) {
    return temp_prefix(target, name_start_of(target));
}

// Differs between processes, and between calls within one.
unsigned long long temp_seed() {
    static unsigned counter = 0;
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return temp_files_os::process_number() * 2654435761ULL +
           static_cast<unsigned long long>(ticks) + static_cast<unsigned long long>(seconds) +
           (++counter) * 40503ULL;
}

}  // namespace

int os_create_temp_beside(const char* target, std::string& temp_path) {
    const std::string prefix = temp_prefix_of(target);
    const unsigned long long seed = temp_seed();
    temp_files_os::hold_interrupts();
    int fd = create_temp_file(prefix, seed, temp_path, [](const char* path) {
        return os_open(path, file_access::write_only, file_disposition::create_new);
    });
    if (fd >= 0) {
        temp_files_os::remove_on_interrupt(temp_path);
    }
    temp_files_os::release_interrupts();
    return fd;
}

void os_forget_on_interrupt() {
    temp_files_os::forget_on_interrupt();
}

void os_remove_stale_temps(const char* target) {
    const std::string prefix = temp_prefix_of(target);
    const std::size_t name_start = name_start_of(prefix);
    temp_files_os::remove_temp_files_in(prefix.substr(0, name_start),
                                        std::string_view(prefix).substr(name_start));
}

}  // namespace quorlin
