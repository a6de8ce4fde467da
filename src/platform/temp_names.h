// How the temporary files of earlier versions' deletions were named, the
// same on every platform: "<folder>.quorlin-" and eight characters of
// [a-z0-9], beside the folder. A deletion killed before its rename left one
// behind, a copy of the folder, which is still removed.
#pragma once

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

// Whether a directory entry is one of our temporary files for the folder
// whose temporary names begin with name_prefix.
inline bool is_temp_name(std::string_view name, std::string_view name_prefix) {
    return name.size() == name_prefix.size() + temp_suffix_length &&
           name.substr(0, name_prefix.size()) == name_prefix &&
           name.substr(name_prefix.size()).find_first_not_of(temp_digits) == std::string_view::npos;
}

}  // namespace quorlin
