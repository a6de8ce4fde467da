// A message as mail programs save it: header fields from its first line on,
// and no separator line. A folder takes it with a separator line written in
// front, made from its From: and Date: fields, and with every line that
// would read as a separator quoted with ">", so that its body never splits
// into messages of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands.h"
#include "line_scanner.h"

namespace quorlin {

struct plain_message {
    // The first line is a header field, and the header section (up to the
    // first empty line) holds a sender and a subject header line.
    bool found = false;
    bool header_first = false;
    bool has_sender = false;
    bool has_subject = false;
    // The header section's last From: field after its name, unfolded.
    std::string sender;
    // Its first Date: field, name included, unfolded.
    std::string date;
    // The file's first line end.
    std::string_view line_end = "\n";
};

// Whether a line begins with a header field's name and its colon.
bool is_header_field(std::string_view line);

// Reads the header section of the message file `path` open on `fd`, from
// its current offset.
command_result read_plain_message(int fd, const std::string& path, plain_message& message);

// The address a separator line gives for a From: field's text: the one
// inside "<...>" (outside quotes and comments), else the first word that
// holds "@", else MAILER-DAEMON. An address a separator line cannot carry
// (white space, control bytes, over 254 bytes) counts as none.
std::string separator_address(std::string_view sender);

// "From ADDRESS DATE" and the file's first line end; the date is `now`
// (seconds since 1970) where the message has no usable Date: line.
std::string separator_line_for(const plain_message& message, std::int64_t now);

// Copies the file `in_path` open on `in`, from its current offset to its
// end, onto the folder `out_path` open on `out`, with ">" in front of every
// line that begins a text line with "From ". The failure names the file
// whose reading or writing failed.
command_result copy_quoting_separators(int in, const std::string& in_path, int out,
                                       const std::string& out_path,
                                       const progress_callback& progress);

}  // namespace quorlin
