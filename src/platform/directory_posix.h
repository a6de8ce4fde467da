// Walking a directory on POSIX systems, for the files that killed runs left
// there.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorlin::posix {

// Removes each entry of `dir` (the working directory where empty; else it
// ends in a separator) whose name `left_over` accepts.
template <typename Predicate>
void remove_entries_in(const std::string& dir, Predicate&& left_over) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.empty() ? "." : dir.c_str()),
                                                ::closedir);
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (left_over(name)) {
            ::unlink((dir + std::string(name)).c_str());
        }
    }
}

}  // namespace quorlin::posix
