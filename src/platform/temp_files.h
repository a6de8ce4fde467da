// Files that an interrupt must not leave behind, and stretches of work that
// an interrupt must not cut in two.
#pragma once

#include <string>

namespace quorlin {

// Creates `path` new and owner-only, open for reading and writing. The file
// is removed if the process is interrupted (Ctrl-C, a terminal hang-up, a
// termination request) before os_forget_on_interrupt, from the moment it
// exists.
int os_create_removed_on_interrupt(const std::string& path);
// The same for a file made otherwise (between os_hold_interrupts and
// os_let_interrupts_in, so that it never outlives an interrupt).
void os_remove_on_interrupt(const std::string& path);
// The file is kept or removed by the program itself: an interrupt no longer
// removes it.
void os_forget_on_interrupt(const std::string& path);

// Between these an interrupt waits, and ends the process only once let in:
// for a change of a file that must run to its end once begun. They nest.
void os_hold_interrupts();
void os_let_interrupts_in();

// Interrupts wait while this lives.
class interrupts_held {
  public:
    interrupts_held() { os_hold_interrupts(); }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
    ~interrupts_held() { os_let_interrupts_in(); }
};

// Removes the temporary files "<target>.quorlin-XXXXXXXX" that deletions
// of earlier versions, which wrote the new folder beside the old one, left
// when they were killed. Only safe while holding the folder's locks.
void os_remove_stale_temps(const char* target);

}  // namespace quorlin
