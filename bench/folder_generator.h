// A deterministic generator of realistic mail folders for the benchmarks, in
// several shapes: mail with attachments (messages of mixed sizes, text and
// HTML bodies, base64 attachments, some lines over 1,000 characters),
// mailing-list traffic with long folded headers, in LF or CR LF, small
// messages that are nearly all header, bodies of very long lines, and
// wrapped text under a few header lines. The same seed gives the same bytes
// on every machine.
//
// No word the generator writes is "From", "From:" or "Subject:" outside the
// lines meant as such (body lines that would start with From are quoted as
// ">From"), and no long line holds such a word at any place where the
// scanner could cut it, so the number of messages listed is the number made.
// Every message has one From: and one Subject: line, short and unfolded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorlin_bench {

// splitmix64: small, fast, and the same everywhere.
struct random_source {
    std::uint64_t state;
};

std::uint64_t next_random(random_source& random);
// A number in [0, bound); bound must be above 0.
std::uint64_t random_below(random_source& random, std::uint64_t bound);

// Each of these appends one whole message of its folder shape, separator
// line first, ending in an empty line. `index` counts messages from 0; dates
// advance with it.
void append_attachments_message(random_source& random, std::uint64_t index, std::string& out);
void append_mailing_list_message(random_source& random, std::uint64_t index, std::string& out);
void append_mailing_list_crlf_message(random_source& random, std::uint64_t index, std::string& out);
void append_small_message(random_source& random, std::uint64_t index, std::string& out);
void append_long_lines_message(random_source& random, std::uint64_t index, std::string& out);
void append_short_headers_message(random_source& random, std::uint64_t index, std::string& out);

// The default shape, mail with attachments.
inline void append_message(random_source& random, std::uint64_t index, std::string& out) {
    append_attachments_message(random, index, out);
}

using message_appender = void (*)(random_source&, std::uint64_t, std::string&);

struct folder_shape {
    std::string_view name;
    std::string_view description;  // one line, for the usage text
    message_appender append;
};

// Every shape, the default first.
std::span<const folder_shape> folder_shapes();
// The shape of that name, or null.
const folder_shape* find_folder_shape(std::string_view name);

// Appends one message of exactly `size` bytes (at least 1,024): headers, a
// short text and a base64 attachment that fills the rest.
void append_message_of_size(random_source& random, std::size_t size, std::string& out);

inline constexpr std::uint64_t default_seed = 0x71756f726c696eULL;

}  // namespace quorlin_bench
