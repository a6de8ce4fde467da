// The floor for one core reading a folder the way quorlin reads it, to quote
// the tool's speed against:
//
//   limit_probe [--window BYTES] FILE     prints "<lines> <separators>"
//   limit_probe --program-window          prints the tool's window size
//
// The file is mapped a window at a time, as large as the tool's windows
// unless --window says otherwise (the bench also runs it with the best
// window of its sweep), each read in as it is mapped. LFs are found 64 bytes at a time
// with SSE2 compares and counted with a popcount, and separator candidates
// ('F' right after an LF) come from the masks alone, with no loop per line;
// only a candidate is compared with "From ". Nothing of the tool's own code
// is used, only its window size, so the figure is what the hardware allows,
// not what we wrote.
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_source.h"

namespace {

// Mapped past each window, so that a candidate in its last bytes can be
// compared with all of "From " without a second mapping.
constexpr std::size_t window_overlap = 64;
constexpr std::size_t chunk_size = 64;
// As the tool does: without it the pass waits on memory.
constexpr std::size_t prefetch_distance = 2048;

// Bit i set where chunk[i] == wanted.
std::uint64_t byte_bits(const char* chunk, __m128i wanted) {
    auto quarter = [&](int i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
    };
    return quarter(0) | quarter(1) << 16 | quarter(2) << 32 | quarter(3) << 48;
}

struct counts {
    std::uint64_t lines = 0;
    std::uint64_t separators = 0;
    std::uint64_t header_starts = 0;  // lines after a separator line
    std::uint64_t line_start = 1;     // whether the next chunk's first byte starts a line
    bool header_pending = false;      // a separator line whose LF is still to come
};

// One chunk of 64 bytes; `readable` bytes from `chunk` on may be read.
void count_chunk(const char* chunk, std::size_t readable, counts& c) {
    const std::uint64_t lfs = byte_bits(chunk, _mm_set1_epi8('\n'));
    const std::uint64_t starts = lfs << 1 | c.line_start;
    c.line_start = lfs >> 63;
    c.lines += static_cast<std::uint64_t>(std::popcount(lfs));
    // A separator in this chunk follows an LF in it or ends the chunk
    // before, so this chunk's first LF ends a pending separator line.
    if (c.header_pending && lfs != 0) {
        ++c.header_starts;
        c.header_pending = false;
    }
    const std::uint64_t fs = byte_bits(chunk, _mm_set1_epi8('F'));
    for (std::uint64_t candidates = starts & fs; candidates != 0; candidates &= candidates - 1) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(candidates));
        if (at + 5 <= readable && std::memcmp(chunk + at, "From ", 5) == 0) {
            ++c.separators;
            if ((lfs >> at) != 0) {
                ++c.header_starts;
            } else {
                c.header_pending = true;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t window_size = quorlin::block_source::window_size;
    if (argc == 2 && std::strcmp(argv[1], "--program-window") == 0) {
        std::printf("%zu\n", window_size);  // for the report
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--window") == 0) {
        char* end = nullptr;
        window_size = std::strtoull(argv[2], &end, 10);
        if (*end != '\0' || window_size == 0 || window_size % 65536 != 0) {
            std::fprintf(stderr, "limit_probe: --window takes a multiple of 64 KiB\n");
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: limit_probe [--window BYTES] FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    counts c;
    for (std::uint64_t offset = 0; offset < size; offset += window_size) {
        const std::size_t own =
            static_cast<std::size_t>(std::min<std::uint64_t>(window_size, size - offset));
        const std::size_t mapped = static_cast<std::size_t>(
            std::min<std::uint64_t>(window_size + window_overlap, size - offset));
        void* map = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                           static_cast<off_t>(offset));
        if (map == MAP_FAILED) {
            std::perror(argv[1]);
            return 1;
        }
        const char* data = static_cast<const char*>(map);
        std::size_t at = 0;
        for (; at + chunk_size <= own; at += chunk_size) {
            __builtin_prefetch(data + at + prefetch_distance);
            count_chunk(data + at, mapped - at, c);
        }
        if (at < own) {
            // The file's last bytes, fewer than a chunk: zeros after them
            // are neither LF nor 'F'.
            alignas(16) char tail[chunk_size] = {};
            std::memcpy(tail, data + at, own - at);
            count_chunk(tail, own - at, c);
        }
        ::munmap(map, mapped);
    }
    ::close(fd);
    // Header starts are counted for the work they stand for; kept here so
    // that the compiler does not drop that work.
    volatile std::uint64_t header_starts = c.header_starts;
    (void)header_starts;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(c.lines),
                static_cast<unsigned long long>(c.separators));
    return 0;
}
