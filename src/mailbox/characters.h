// Character tests as the folder format means them: ASCII only, whatever the
// locale, so that a byte means the same on every machine.
#pragma once

namespace quorlin {

// Space, tab, LF, VT, FF and CR.
inline bool is_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline char upcase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace quorlin
