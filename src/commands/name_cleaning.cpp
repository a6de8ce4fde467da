#include "name_cleaning.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlin {

namespace {

// What each byte becomes in a name: itself, or the stand-in for a byte a
// file name cannot hold. One lookup per byte, as names are made for every
// message listed.
constexpr std::array<char, 256> name_bytes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        char& to = table[static_cast<std::size_t>(c)];
        switch (c) {
            case '"':
                to = '\'';
                break;
            case '*':
            case '/':
            case ':':
            case '?':
            case '\\':
            case '|':
                to = '!';
                break;
            case '<':
                to = '(';
                break;
            case '>':
                to = ')';
                break;
            default:
                to = (c >= 0x01 && c <= 0x20) || c >= 0x80 ? '_' : static_cast<char>(c);
                break;
        }
    }
    return table;
}();

// Writes `size` bytes of `from`, cleaned, to `to`. Sixteen at a time where
// the vector instructions allow: a name is made for every message listed,
// and most of its bytes need only be copied. A block compares each byte
// with the ones to replace and blends in the stand-ins; cleaning a clean
// byte leaves it as it is, so the last block may overlap the one before.
void clean_name_bytes(const char* from, std::size_t size, char* to) {
#if defined(__SSE2__)
    if (size >= 16) {
        auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        auto put = [](__m128i bytes, __m128i where, char c) {
            return _mm_or_si128(_mm_andnot_si128(where, bytes),
                                _mm_and_si128(where, _mm_set1_epi8(c)));
        };
        auto clean = [&](std::size_t at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            // 0x01 to 0x20 (no NUL reaches here), and 0x80 on.
            __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x20)), bytes);
            __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
            __m128i bang =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(same(bytes, '*'), same(bytes, '/')),
                                          _mm_or_si128(same(bytes, ':'), same(bytes, '?'))),
                             _mm_or_si128(same(bytes, '\\'), same(bytes, '|')));
            bytes = put(bytes, _mm_or_si128(blank, high), '_');
            bytes = put(bytes, bang, '!');
            bytes = put(bytes, same(bytes, '"'), '\'');
            bytes = put(bytes, same(bytes, '<'), '(');
            bytes = put(bytes, same(bytes, '>'), ')');
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        };
        for (std::size_t at = 0; at + 16 <= size; at += 16) {
            clean(at);
        }
        if (size % 16 != 0) {
            clean(size - 16);
        }
        return;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = name_bytes[static_cast<unsigned char>(from[i])];
    }
}

}  // namespace

void sanitize_name(char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = name_bytes[static_cast<unsigned char>(text[i])];
    }
}

std::string_view drop_prefix(std::string_view text, std::size_t n) {
    return text.size() >= n ? text.substr(n) : text;
}

void header_part(std::string_view line, line_kind header, name_text& part) {
    bool is_sender = header == line_kind::sender;
    std::string_view text =
        drop_prefix(text_of(line), is_sender ? sender_prefix_length : subject_prefix_length);
    // Cut as bytes, not by cut_name: every byte of a character becomes a
    // "_" of its own, and the part keeps as many of them as fit.
    part.size = text.size() < part.bytes.size() ? text.size() : part.bytes.size();
    clean_name_bytes(text.data(), part.size, part.bytes.data());
    // "." and ".." would name the current or parent folder.
    if (is_sender && (part.view() == "." || part.view() == "..")) {
        for (std::size_t i = 0; i < part.size; ++i) {
            part.bytes[i] = '_';
        }
    }
}

}  // namespace quorlin
