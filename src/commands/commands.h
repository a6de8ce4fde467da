// The four commands the front end dispatches to. Each reads the argument
// fields, does its one pass, and returns 0 on success or 1 on failure.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorlin {

inline constexpr std::size_t argument_limit = 255;

// An argument cut to its first 255 characters.
struct argument_field {
    std::array<char, argument_limit + 1> bytes{};

    void set(std::string_view text);
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return std::string_view(bytes.data()); }
};

extern argument_field archive_path;  // the folder
extern argument_field entry_path;    // the entry or message file name

int list_archive();
int extract_message();
int delete_message();
int add_message();

}  // namespace quorlin
