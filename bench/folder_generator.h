// A deterministic generator of realistic mail folders for the benchmarks:
// messages of mixed sizes with typical headers, text and HTML bodies, base64
// attachments, and some lines over 1,000 characters. The same seed gives the
// same bytes on every machine.
//
// No word the generator writes is "From", "From:" or "Subject:" outside the
// lines meant as such (body lines that would start with From are quoted as
// ">From"), and no long line holds such a word at any place where the
// scanner could cut it, so the number of messages listed is the number made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorlin_bench {

// splitmix64: small, fast, and the same everywhere.
struct random_source {
    std::uint64_t state;
};

std::uint64_t next_random(random_source& random);
// A number in [0, bound); bound must be above 0.
std::uint64_t random_below(random_source& random, std::uint64_t bound);

// Appends one whole message, separator line first, ending in an empty line.
// `index` counts messages from 0; dates advance with it.
void append_message(random_source& random, std::uint64_t index, std::string& out);

// Appends one message of exactly `size` bytes (at least 1,024): headers, a
// short text and a base64 attachment that fills the rest.
void append_message_of_size(random_source& random, std::size_t size, std::string& out);

inline constexpr std::uint64_t default_seed = 0x71756f726c696eULL;

}  // namespace quorlin_bench
