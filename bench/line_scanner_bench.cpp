// Throughput of the line scanner alone, in bytes per second, over a
// generated folder in a temporary file (read from the page cache after the
// first pass). The plain read-and-memchr pass is the floor any line reader
// stands on, and the yardstick for the scanner's own cost.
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

constexpr std::size_t folder_size = 32u << 20;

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

void read_line_only(benchmark::State& state) {
    std::uint64_t lines = 0;
    for (auto _ : state) {
        // On the heap: the scanner holds its whole block buffer.
        auto scanner = std::make_unique<quorlin::line_scanner>(folder().rewound());
        std::string_view line;
        while (quorlin::read_line(*scanner, line) == quorlin::scan_status::line) {
            benchmark::DoNotOptimize(line.data());
        }
        lines = scanner->line_number;
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder().size()));
}

// What the listing does with every line: read it and find its keyword.
void read_line_and_classify(benchmark::State& state) {
    std::uint64_t lines = 0;
    for (auto _ : state) {
        auto scanner = std::make_unique<quorlin::line_scanner>(folder().rewound());
        std::string_view line;
        std::uint64_t separators = 0;
        while (quorlin::read_line(*scanner, line) == quorlin::scan_status::line) {
            if (quorlin::classify_line(line, scanner->line_begins_text) ==
                quorlin::line_kind::separator) {
                ++separators;
            }
        }
        benchmark::DoNotOptimize(separators);
        lines = scanner->line_number;
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder().size()));
}

// The floor: the same block reads, counting line feeds with memchr.
void read_and_memchr(benchmark::State& state) {
    auto block = std::make_unique<std::array<char, quorlin::line_scanner::block_size>>();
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

BENCHMARK(read_line_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_line_and_classify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_and_memchr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
