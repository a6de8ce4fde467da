// Entry names and date lines of the listing: "<sender>/<number>!<subject>"
// cleaned so it can serve as a file name, and "<month><day><year><time>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_scanner.h"

namespace quorlin {

inline constexpr std::size_t entry_name_limit = 255;
inline constexpr std::size_t date_field_limit = 63;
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

// The cleaned part of a sender or subject header line (its line end already
// stripped; `header` says which): the text up to the first NUL, sanitised,
// "From: " or "Subject: " dropped. A sender part that is "." or ".." has its
// dots turned into "_".
void header_part(std::string_view line, line_kind header, name_text& part);

// "<month><day><year><time>" from a separator line (line end stripped).
// Words 4 to 7 give them where they have the usual shapes; otherwise they
// are found by shape among the words after the sender (a separator with a
// time zone, or in the order of a Date: header), and where even that fails
// words 4 to 7 give them as they are. A day that is not two characters long
// gets a leading 0, missing words are empty, and the whole is cut to 63
// characters.
void date_field(std::string_view line, date_text& date);

// "<sender>/<number>!<subject>", or "<number>!<subject>" for an empty
// sender, cut to 255 characters; the sender is cut first so that "/", the
// number and "!" always fit.
void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name);

// One message's entry as the listing shows it, gathered from its header
// section: the last sender header line names the sender, the first subject
// header line the subject.
struct message_entry {
    std::uint32_t number = 0;        // the separator line's
    std::uint32_t subject_line = 0;  // the first subject header line's; 0 without one
    name_text sender;
    name_text subject;
    date_text date;
};

// Starts the entry of the message whose separator line is line `number`.
void start_entry(message_entry& entry, std::string_view separator_line, std::uint32_t number);
// Takes a sender or subject header line of the entry's header section, line
// `number` of the folder.
void take_header_line(message_entry& entry, line_kind kind, std::string_view line,
                      std::uint32_t number);
// The entry's name, "<sender>/<number>!<subject>" without ".eml".
void entry_name(const message_entry& entry, name_text& name);

// Whether a file name has the shape the listing prints: it holds a "!" and
// ends in ".eml".
bool has_entry_shape(std::string_view file_name);
// Whether a file name of that shape still names the entry called `name`
// (without ".eml"): its text after the first "!" is the entry's subject
// part and ".eml".
bool names_entry(std::string_view file_name, std::string_view name);

}  // namespace quorlin
