// Entry names of the listing: "<sender>/<number>!<subject>" made of a
// message's header lines, and whether a name given back still names the
// entry it was listed for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files.h"
#include "line_scanner.h"
#include "name_cleaning.h"

namespace quorlin {

// "<sender>/<number>!<subject>", or "<number>!<subject>" for an empty
// sender, cut to 255 characters; the sender is cut first so that "/", the
// number and "!" always fit.
void entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                name_text& name);
// The same name written at `out`, which has room for name_limit
// bytes; returns where it ends. The parts are cut by cut_name.
char* write_entry_name(std::string_view sender, std::uint32_t number, std::string_view subject,
                       char* out);

// One message's entry as the listing shows it, gathered from its header
// section: the last sender header line names the sender, the first subject
// header line the subject.
struct message_entry {
    std::uint32_t number = 0;        // the separator line's
    std::uint32_t subject_line = 0;  // the first subject header line's; 0 without one
    name_text sender;
    name_text subject;
};

// Starts the entry of the message whose separator line is line `number`.
void start_entry(message_entry& entry, std::uint32_t number);
// Takes a sender or subject header line of the entry's header section, line
// `number` of the folder.
void take_header_line(message_entry& entry, line_kind kind, std::string_view line,
                      std::uint32_t number);
// The entry's name, "<sender>/<number>!<subject>" without ".eml".
void entry_name(const message_entry& entry, name_text& name);
char* write_entry_name(const message_entry& entry, char* out);

// Whether a byte separates the components of a name: "/", and on Windows
// the backslash as well. A listed name never holds a backslash: cleaning
// turns each into "!".
inline bool is_name_separator(char c) {
    return c == '/' || (os_backslash_separates && c == '\\');
}

// Whether a name with its sender part is the entry called `name` (without
// ".eml") as the listing prints it: sender part, "/", number, "!", subject
// part and ".eml", the "/" written with any name separator. A name cut to
// name_limit bytes matches an entry that begins with it.
bool is_listed_name(std::string_view given, std::string_view name);

// Whether a file name has the shape the listing prints: it holds a "!" and
// ends in ".eml".
bool has_entry_shape(std::string_view file_name);
// Whether a file name of that shape still names the entry called `name`
// (without ".eml"): its text after the first "!" is the entry's subject
// part and ".eml".
bool names_entry(std::string_view file_name, std::string_view name);

}  // namespace quorlin
