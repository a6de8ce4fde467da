// What temp_files.cpp needs from each system: interrupts held off, a file
// noted for removal when one comes, and a directory's entries. Only for the
// files of this library.
#pragma once

#include <string>
#include <string_view>

namespace quorlin::temp_files_os {

// Between these, an interrupt waits: a file created and noted in that time
// is never left behind. They nest, and keep errno.
void hold_interrupts();
void release_interrupts();
// Notes `path` for removal when an interrupt ends the process (a few at a
// time), and forgets it again.
void remove_on_interrupt(const std::string& path);
void forget_on_interrupt(const std::string& path);

// Removes the files in `dir` (the working directory where empty; else it
// ends in a separator) whose names are temporary names beginning with
// `name_prefix`.
void remove_temp_files_in(const std::string& dir, std::string_view name_prefix);

}  // namespace quorlin::temp_files_os
