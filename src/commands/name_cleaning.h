// The parts of an entry name as the listing makes them from header lines:
// the bytes a file name cannot hold replaced, and the one cut every name
// gets at 255 bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "files.h"
#include "fixed_text.h"
#include "line_scanner.h"
#include "utf8.h"

namespace quorlin {

// The longest name, in bytes, that the listing prints and a command takes.
inline constexpr std::size_t name_limit = 255;
inline constexpr std::size_t sender_prefix_length = 6;   // "From: "
inline constexpr std::size_t subject_prefix_length = 9;  // "Subject: "

using name_text = fixed_text<name_limit>;

// The first bytes of `name` that fit in `room` bytes, name_limit
// unless said. Where the system's names are UTF-8 only whole characters are
// kept, so that a name cut off on the command line is still one the system
// can hold; elsewhere a name is bytes, and is cut as bytes. The listing's
// names are cleaned to ASCII, on which both cuts agree, so a name the
// listing printed and the same name given back are cut alike everywhere.
inline std::string_view cut_name(std::string_view name, std::size_t room = name_limit) {
    std::size_t kept = os_names_are_utf8    ? utf8_cut_length(name, room)
                       : name.size() < room ? name.size()
                                            : room;
    return name.substr(0, kept);
}

// Replaces the bytes a file name cannot hold, in place.
void sanitize_name(char* text, std::size_t size);

// The text less its first n characters; the whole text when it is shorter.
std::string_view drop_prefix(std::string_view text, std::size_t n);

// The cleaned part of a sender or subject header line (its line end already
// stripped; `header` says which): the text up to the first NUL, sanitised,
// "From: " or "Subject: " dropped. A sender part that is "." or ".." has its
// dots turned into "_".
void header_part(std::string_view line, line_kind header, name_text& part);

}  // namespace quorlin
