// Names as text. On Windows the program holds every name as UTF-8 and the
// system takes UTF-16; these rules need no system header, so they are
// tested on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlin {

// Whether a byte continues a UTF-8 sequence rather than starting one.
constexpr bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How many bytes of text to keep to cut it to at most limit bytes without
// splitting a character. Bytes that are not UTF-8 are cut where they stand.
inline std::size_t utf8_cut_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // A character is at most four bytes: its first is at most three back.
    for (std::size_t back = 0; back <= 3 && back <= limit; ++back) {
        if (!is_utf8_continuation(text[limit - back])) {
            return limit - back;
        }
    }
    return limit;
}

// UTF-16 from UTF-8. A byte that starts no well-formed sequence becomes
// U+FFFD. A surrogate encoded on its own (a Windows name may hold one
// unpaired, and utf8_from_utf16 writes it so) comes back as it was.
template <typename Unit>
std::basic_string<Unit> utf16_from_utf8(std::string_view text) {
    std::basic_string<Unit> wide;
    wide.reserve(text.size());
    const auto byte = [text](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned lead = byte(i);
        std::size_t length = 0;
        char32_t code = 0xFFFD;
        // The second byte's range rules out overlong forms and code points
        // past U+10FFFF.
        unsigned low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        for (std::size_t k = 1; k < length; ++k) {
            unsigned next = byte(i + k);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                length = 0;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (length == 0) {
            code = 0xFFFD;
            length = 1;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<Unit>(0xD800 + (code >> 10));
            wide += static_cast<Unit>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<Unit>(code);
        }
        i += length;
    }
    return wide;
}

// UTF-8 from UTF-16; an unpaired surrogate is written as its own three
// bytes, so that the name converts back to exactly the same units.
template <typename Unit>
std::string utf8_from_utf16(std::basic_string_view<Unit> wide) {
    std::string text;
    text.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<char16_t>(wide[i]);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
            char32_t second = static_cast<char16_t>(wide[i + 1]);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                ++i;
            }
        }
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

}  // namespace quorlin
