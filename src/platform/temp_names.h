// How deletion's temporary files are named, the same on every platform:
// "<folder>.quorlin-" and eight characters of [a-z0-9], beside the folder.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "utf8.h"

namespace quorlin {

inline constexpr std::string_view temp_marker = ".quorlin-";
inline constexpr std::size_t temp_suffix_length = 8;
inline constexpr std::string_view temp_digits = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t longest_file_name = 255;

// The target's path up to where a temporary name's suffix begins; its last
// component starts at name_start. A folder named near the length limit still
// gets a name that fits: the suffix takes the place of the end of its name,
// cut between two characters, so that a UTF-8 name stays one.
inline std::string temp_prefix(std::string_view target, std::size_t name_start) {
    constexpr std::size_t name_room = longest_file_name - temp_marker.size() - temp_suffix_length;
    std::string prefix(target.substr(0, name_start));
    std::string_view name = target.substr(name_start);
    prefix += name.substr(0, utf8_cut_length(name, name_room));
    prefix += temp_marker;
    return prefix;
}

// Eight characters drawn from seed.
inline void append_temp_suffix(std::string& path, unsigned long long seed) {
    for (std::size_t i = 0; i < temp_suffix_length; ++i) {
        path += temp_digits[seed % temp_digits.size()];
        seed = seed / temp_digits.size() + i * 7919ULL;
    }
}

// Creates the first of up to 100 names "<prefix><suffix>" that does not
// exist yet, with suffixes drawn from seed onwards; `create` makes a file
// only where none is, failing with EEXIST otherwise. Returns its descriptor.
template <typename Create>
int create_temp_file(const std::string& prefix, unsigned long long seed, std::string& temp_path,
                     const Create& create) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_path = prefix;
        append_temp_suffix(temp_path, seed + attempt);
        int fd = create(temp_path.c_str());
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Whether a directory entry is one of our temporary files for the folder
// whose temporary names begin with name_prefix.
inline bool is_temp_name(std::string_view name, std::string_view name_prefix) {
    return name.size() == name_prefix.size() + temp_suffix_length &&
           name.substr(0, name_prefix.size()) == name_prefix &&
           name.substr(name_prefix.size()).find_first_not_of(temp_digits) == std::string_view::npos;
}

}  // namespace quorlin
