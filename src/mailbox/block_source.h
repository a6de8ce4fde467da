// Where the scanner's bytes come from: a window onto the input that moves
// forward. A regular file is mapped a window at a time, so its bytes are
// never copied; anything else (a pipe, a device) is read into a buffer of
// the source's own. Memory stays the same whatever the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "files.h"

namespace quorlin {

enum class reading { mapped_where_possible, blocks_only };

struct byte_window {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t offset = 0;  // of data[0], counted from where reading began
    bool last = false;         // the input ends after it
};

// How a regular file is read, chosen by the sweep of bench/run_bench.sh
// (BENCHMARKS.md), which builds the program with other plans
// (QUORLIN_READING_PLAN). Mapped pages are the page cache's, shared and
// clean, not this program's memory, and each window costs a map, an unmap
// and the setting up of its pages, so windows are large: 16 MiB ran within
// 3 % of the fastest. They are no larger because a window is read in whole
// (populated: one call sets up all its pages, cheaper than a fault per few
// pages), and a command that needs only the start of a folder not in the
// cache waits for all of it. A 32-bit build keeps its address space for
// everything else. Anything that cannot be mapped is read a block at a time
// into a buffer.
struct reading_plan {
    std::size_t window_size;  // the most a mapped window holds
    bool populate;            // each window read in as it is mapped
    bool maps;                // false: files too are read into the buffer
    std::size_t block_size;   // what one read into the buffer asks for
};
#if defined(QUORLIN_READING_PLAN)
inline constexpr reading_plan chosen_reading = QUORLIN_READING_PLAN;
#else
inline constexpr reading_plan chosen_reading = {sizeof(void*) >= 8 ? 16 << 20 : 8 << 20, true,
                                                os_maps_files, 1 << 17};
#endif

class block_source {
  public:
    static constexpr std::size_t block_size = chosen_reading.block_size;
    static constexpr std::size_t window_size = chosen_reading.window_size;

    block_source(int fd, reading how);
    ~block_source();
    block_source(const block_source&) = delete;
    block_source& operator=(const block_source&) = delete;

    // Moves the window on so that it starts at or before `from` (an offset
    // inside or just past the current window) and holds at least `want`
    // bytes from there, unless the input ends first. False on a failure:
    // with shrank() where a mapped file got shorter, else with errno set.
    bool next_window(std::uint64_t from, std::size_t want, byte_window& window);
    // Whether every byte handed out so far was the input's: false once the
    // file shrank under a mapped window (or its pages could not be read,
    // with errno set).
    bool intact();
    // Whether the input got shorter under a mapped window.
    bool shrank() const { return shrank_; }

  private:
    enum class mode { undecided, mapped, buffered };

    bool next_mapped(std::uint64_t from, byte_window& window);
    bool next_buffered(std::uint64_t from, std::size_t want, byte_window& window);
    void unmap();

    int fd_;
    reading how_;
    mode mode_ = mode::undecided;
    byte_window current_;
    std::size_t mapped_length_ = 0;
    bool shrank_ = false;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace quorlin
