// A message as mail programs save it: header fields from its first line on,
// and no separator line. A folder takes it with a separator line written in
// front, made from its From: and Date: fields, and with every line that
// would read as a separator quoted with ">", so that its body never splits
// into messages of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "entry_name.h"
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

// Reads the header section of the message file open on `fd`, from its
// current offset. `error` leaves errno set.
scan_status read_plain_message(int fd, plain_message& message);

// The address a separator line gives for a From: field's text: the one
// inside "<...>" (outside quotes and comments), else the first word that
// holds "@", else MAILER-DAEMON. An address a separator line cannot carry
// (white space, control bytes, over 254 bytes) counts as none.
std::string separator_address(std::string_view sender);

// A separator line's date, "Www Mmm dd hh:mm:ss yyyy", with the day padded
// by a space.
using separator_date_text = fixed_text<24>;
// From a Date: header line, as written: no time zone applied, its weekday
// where it names one. False where the line gives no real date.
bool separator_date_of(std::string_view date_line, separator_date_text& text);
// From seconds since 1970 in UTC.
void separator_date_at(std::int64_t seconds, separator_date_text& text);

// "From ADDRESS DATE" and the file's first line end; the date is `now`
// (seconds since 1970) where the message has no usable Date: line.
std::string separator_line_for(const plain_message& message, std::int64_t now);

// Copies the file open on `in`, from its current offset to its end, onto
// `out`, with ">" in front of every line that begins a text line with
// "From ". False with errno on a failure.
bool copy_quoting_separators(int in, int out, const progress_callback& progress);

}  // namespace quorlin
