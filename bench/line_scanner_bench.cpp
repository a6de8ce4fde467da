// Throughput of the line scanner alone, in bytes per second, over a
// generated folder in a temporary file (read from the page cache after the
// first pass), with the file mapped and read in blocks: the figures that
// chose mapping. The plain read-and-memchr pass is what a reader that copies
// the bytes stands on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "folder_generator.h"
#include "line_scanner.h"

namespace {

// Larger than the processor's caches, so that memory is part of the cost.
constexpr std::size_t folder_size = 128u << 20;

// The generated folder in a temporary file, removed at exit.
class temporary_folder {
  public:
    temporary_folder() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                "/quorlin-scanner-bench-XXXXXX";
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) {
            std::perror(path_.c_str());
            std::exit(1);
        }
        std::string text;
        text.reserve(folder_size + (4u << 20));
        quorlin_bench::random_source random{quorlin_bench::default_seed};
        for (std::uint64_t i = 0; text.size() < folder_size; ++i) {
            quorlin_bench::append_message(random, i, text);
        }
        size_ = text.size();
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::perror(path_.c_str());
            std::exit(1);
        }
    }
    ~temporary_folder() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    // The descriptor, rewound to the start.
    int rewound() const {
        ::lseek(fd_, 0, SEEK_SET);
        return fd_;
    }
    std::size_t size() const { return size_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
};

const temporary_folder& folder() {
    static temporary_folder instance;
    return instance;
}

void read_line_only(benchmark::State& state, quorlin::reading how) {
    std::uint64_t lines = 0;
    for (auto _ : state) {
        quorlin::line_scanner scanner(folder().rewound(), how);
        std::string_view line;
        while (scanner.read_line(line) == quorlin::scan_status::line) {
            benchmark::DoNotOptimize(line.data());
        }
        lines = scanner.line_number();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder().size()));
}

// What the listing does: the header lines of note of a header section (the
// rest passed in bulk), the bodies passed over to the next separator.
void listing_pass(benchmark::State& state, quorlin::reading how) {
    std::uint64_t lines = 0;
    for (auto _ : state) {
        quorlin::line_scanner scanner(folder().rewound(), how);
        std::string_view line;
        quorlin::line_kind kind = quorlin::line_kind::other;
        bool in_header = false;
        std::uint64_t separators = 0;
        while ((in_header ? scanner.read_header_line_of_note(line, kind)
                          : scanner.skip_to_separator(line)) == quorlin::scan_status::line) {
            if (!in_header || kind == quorlin::line_kind::separator) {
                ++separators;
                in_header = true;
            } else if (kind == quorlin::line_kind::empty) {
                in_header = false;
            }
        }
        benchmark::DoNotOptimize(separators);
        lines = scanner.line_number();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder().size()));
}

// The floor: the same block reads, counting line feeds with memchr.
void read_and_memchr(benchmark::State& state) {
    auto block = std::make_unique<std::array<char, quorlin::block_source::block_size>>();
    std::uint64_t lines = 0;
    for (auto _ : state) {
        int fd = folder().rewound();
        lines = 0;
        for (;;) {
            ssize_t n = ::read(fd, block->data(), block->size());
            if (n <= 0) {
                break;
            }
            const char* p = block->data();
            const char* end = p + n;
            while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
                ++lines;
                p = static_cast<const char*>(lf) + 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder().size()));
}

BENCHMARK_CAPTURE(read_line_only, mapped, quorlin::reading::mapped_where_possible)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(read_line_only, read_in_blocks, quorlin::reading::blocks_only)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(listing_pass, mapped, quorlin::reading::mapped_where_possible)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(listing_pass, read_in_blocks, quorlin::reading::blocks_only)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(read_and_memchr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
