// The temporary file a deletion writes the new folder into, beside it.
#pragma once

#include <string>

namespace quorlin {

// Creates a new owner-only file beside `target` (same directory) under a
// fresh name, which it stores in temp_path. The file is removed if the
// process is interrupted (Ctrl-C, a terminal hang-up, a termination request)
// before os_forget_on_interrupt, from the moment it exists.
int os_create_temp_beside(const char* target, std::string& temp_path);
// Removes temporary files that runs killed before their replace left beside
// `target`. Only safe while holding the exclusive lock on the folder, when
// no other run can be writing one.
void os_remove_stale_temps(const char* target);
// The temporary file is in place or removed: an interrupt no longer removes
// it.
void os_forget_on_interrupt();

}  // namespace quorlin
