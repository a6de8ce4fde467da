// Where one byte value lies in 64 bytes, as a bit mask: the scanner finds
// line ends and separator candidates this way, so most bytes of a folder are
// looked at only by these compares. The one place that knows the vector
// instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlin {

inline constexpr std::size_t chunk_size = 64;

// Bit i set where chunk[i] == wanted, for the 64 bytes at chunk (any
// alignment; all 64 must be readable).
inline std::uint64_t byte_bits(const char* chunk, char wanted) {
#if defined(__SSE2__)
    // Every x86-64 CPU has SSE2; 32-byte compares measured no faster, the
    // pass waiting on memory rather than on them.
    const __m128i w = _mm_set1_epi8(wanted);
    auto quarter = [&](int i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, w))));
    };
    return quarter(0) | quarter(1) << 16 | quarter(2) << 32 | quarter(3) << 48;
#else
    // The C library's memchr is vectorised on most targets; it is called
    // once per match, and matches are rare next to the bytes between them.
    std::uint64_t bits = 0;
    const char* end = chunk + chunk_size;
    for (const char* at = chunk; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)));
        if (at == nullptr) {
            break;
        }
        bits |= std::uint64_t{1} << (at - chunk);
    }
    return bits;
#endif
}

// Bit i set where chunk[i] is white space as characters.h means it (space,
// tab, LF, VT, FF, CR), for the 64 bytes at chunk. Always inlined: at -O2
// a caller that is large already (the separator's date words) calls it
// otherwise, which cost the listing 3 %.
[[gnu::always_inline]] inline std::uint64_t space_bits(const char* chunk) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i span = _mm_set1_epi8('\r' - '\t');
    auto quarter = [&](int i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
        // Tab to CR: the bytes that, less a tab, are at most CR less a tab.
        __m128i from_tab = _mm_sub_epi8(bytes, tab);
        __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, span), from_tab);
        __m128i spaces = _mm_or_si128(in_range, _mm_cmpeq_epi8(bytes, space));
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(spaces)));
    };
    return quarter(0) | quarter(1) << 16 | quarter(2) << 32 | quarter(3) << 48;
#else
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < chunk_size; ++i) {
        unsigned char c = static_cast<unsigned char>(chunk[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            bits |= std::uint64_t{1} << i;
        }
    }
    return bits;
#endif
}

// The number of bits set. Without the POPCNT instruction (not in the
// x86-64 baseline) std::popcount becomes a library call per chunk; this is
// a dozen inline operations.
inline unsigned bit_count(std::uint64_t bits) {
#if defined(__POPCNT__) || defined(__aarch64__)
    return static_cast<unsigned>(std::popcount(bits));
#else
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((bits * 0x0101010101010101ULL) >> 56);
#endif
}

// x86 CPUs have counted bits in one instruction since 2008, but the
// baseline a program is built for lacks it, and without it bit_count is a
// dozen operations per chunk. Where the compiler can build a function for
// more than the baseline, the body pass is built twice and the CPU picks.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__POPCNT__)
#define QUORLIN_POPCNT_AT_RUN_TIME 1
inline bool cpu_counts_bits() {
    static const bool counts = __builtin_cpu_supports("popcnt");
    return counts;
}
#else
#define QUORLIN_POPCNT_AT_RUN_TIME 0
#endif

// How far ahead of a pass over mapped bytes to ask for them: the hardware
// does not reliably run ahead across pages on its own, and a pass that waits
// for every cache line runs at half the speed.
inline constexpr std::size_t prefetch_distance = 2048;

inline void prefetch(const char* at) {
#if defined(__GNUC__)
    __builtin_prefetch(at);
#else
    (void)at;
#endif
}

}  // namespace quorlin
