// Entry names and date lines of the listing: "<sender>/<number>!<subject>"
// cleaned so it can serve as a file name, and "<month><day><year><time>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorlin {

inline constexpr std::size_t entry_name_limit = 255;
inline constexpr std::size_t date_field_limit = 63;
inline constexpr std::size_t separator_word_count = 7;
inline constexpr std::size_t sender_prefix_length = 6;   // "From: "
inline constexpr std::size_t subject_prefix_length = 9;  // "Subject: "

// A text of bounded length in a fixed buffer.
template <std::size_t Capacity>
struct fixed_text {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    std::string_view view() const { return std::string_view(bytes.data(), size); }
    void clear() { size = 0; }
    // Appends what fits; the rest is cut.
    void append(std::string_view text) {
        std::size_t n = text.size() < Capacity - size ? text.size() : Capacity - size;
        for (std::size_t i = 0; i < n; ++i) {
            bytes[size + i] = text[i];
        }
        size += n;
    }
};

using name_text = fixed_text<entry_name_limit>;
using date_text = fixed_text<date_field_limit>;

// Replaces the bytes a file name cannot hold, in place.
void sanitize_name(char* text, std::size_t size);

// The text less its first n characters; the whole text when it is shorter.
std::string_view drop_prefix(std::string_view text, std::size_t n);

// The cleaned sender or subject part of a header line (its line end already
// stripped): the text up to the first NUL, sanitised, prefix dropped. A
// sender part that is "." or ".." has its dots turned into "_".
void header_part(std::string_view line, std::size_t prefix, bool is_sender, name_text& part);

// "<month><day><year><time>" from a separator line (line end stripped); a
// day that is not two characters long gets a leading 0, missing words are
// empty, and the whole is cut to 63 characters.
void date_field(std::string_view line, date_text& date);

// "<sender>/<number>!<subject>", or "<number>!<subject>" for an empty
// sender, cut to 255 characters; the sender is cut first so that "/", the
// number and "!" always fit.
void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name);

}  // namespace quorlin
