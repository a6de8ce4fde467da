// Character tests as the folder format means them: ASCII only, whatever the
// locale, so that a byte means the same on every machine.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorlin {

// Space, tab, LF, VT, FF and CR.
constexpr bool is_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline char upcase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The byte with bit 5 set, for comparing with a lower-case ASCII letter in
// any case: "A" to "Z" become "a" to "z", and no other byte becomes a
// letter, so the comparison matches that letter in either case and nothing
// else. Other bytes change too (Ctrl-Z becomes ':', '@' becomes '`'), so a
// byte that must be anything but a letter is compared unfolded.
constexpr char fold_case(char c) {
    return static_cast<char>(c | 0x20);
}

// The four bytes at `at` as one number, each folded as fold_case folds it:
// compared with fold_case_four of four lower-case letters, it matches those
// letters in any case at once.
inline std::uint32_t fold_case_four(const char* at) {
    std::uint32_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes | 0x20202020U;
}

}  // namespace quorlin
