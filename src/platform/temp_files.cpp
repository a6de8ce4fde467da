// Files removed on an interrupt, the same on every platform but for what
// temp_files_os.h asks of each.
#include "temp_files.h"

#include "files.h"
#include "temp_files_os.h"
#include "temp_names.h"

namespace quorlin {

int os_create_removed_on_interrupt(const std::string& path) {
    // Noted before an interrupt can come, so it never outlives one.
    interrupts_held held;
    int fd = os_open(path.c_str(), file_access::read_write, file_disposition::create_new);
    if (fd >= 0) {
        temp_files_os::remove_on_interrupt(path);
    }
    return fd;
}

void os_remove_on_interrupt(const std::string& path) {
    temp_files_os::remove_on_interrupt(path);
}

void os_forget_on_interrupt(const std::string& path) {
    temp_files_os::forget_on_interrupt(path);
}

void os_hold_interrupts() {
    temp_files_os::hold_interrupts();
}

void os_let_interrupts_in() {
    temp_files_os::release_interrupts();
}

void os_remove_stale_temps(const char* target) {
    const std::string prefix = temp_prefix(target, name_start_of(target));
    const std::size_t name_start = name_start_of(prefix);
    temp_files_os::remove_temp_files_in(prefix.substr(0, name_start),
                                        std::string_view(prefix).substr(name_start));
}

}  // namespace quorlin
