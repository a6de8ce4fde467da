# Thin wrapper over CMake: `make run` lists the bundled sample folder,
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorlin l sample/sample.mbox

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# --- Hardening: sanitizer suite and fuzzing ---
# `make test-sanitize` runs every test against an ASan+UBSan build;
# `make fuzz` runs each fuzz target for FUZZ_SECONDS (CI: 60), and
# `make fuzz-long` for an hour each, keeping what they learn in build-fuzz.
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# A sanitizer report must not look like the tool's own failure (status 1);
# the tool itself carries the same options (tests/fault/sanitizer_options.cpp).
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

.PHONY: test-sanitize test-threads fuzz-build fuzz fuzz-long

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The scanner and every listing test against a ThreadSanitizer build: the
# listing is the one command with a second thread.
TSAN_BUILD ?= build-tsan
test-threads:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_SANITIZE_THREADS=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:exitcode=86 ctest --test-dir $(TSAN_BUILD) --output-on-failure \
		-j $(JOBS) -R '^(unit\.|blackbox\.(Listing|Folders|CommandLine|Concurrency)\.)'

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUORLIN_FUZZ=ON -DQUORLIN_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) 3600
# --- end hardening ---

# --- Install and package ---
# `make package` builds the Debian package in build-pkg (quorlin and its
# manual page); install it with `dpkg -i build-pkg/quorlin_*.deb`.
PKG_BUILD ?= build-pkg

.PHONY: package

package:
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_TESTS=OFF
	cmake --build $(PKG_BUILD) -j $(JOBS)
	cd $(PKG_BUILD) && cpack -G DEB
# --- end install and package ---

# --- Benchmarks ---
# `make bench` generates a SIZE_MB MiB folder (default 1024) under scratch/,
# times quorlin against wc -l and cp + fsync with hyperfine (RUNS runs each),
# measures peak memory, runs the line-scanner micro-benchmark (build dir
# build-bench) and writes BENCHMARKS.md.
SIZE_MB ?= 1024
RUNS ?= 5

.PHONY: bench

bench:
	bench/run_bench.sh $(SIZE_MB) $(RUNS)
# --- end benchmarks ---

# --- Windows console programs ---
# `make windows` cross-builds quorlin.exe with MinGW-w64, 64-bit in
# build-win64 and 32-bit in build-win32; `make test-windows` runs the
# black-box suite against the 64-bit one under Wine (32-bit code cannot run
# on these machines).
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32

.PHONY: windows windows64 windows32 test-windows

windows: windows64 windows32

windows64:
	cmake -S . -B $(WIN64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_TESTS=OFF
	cmake --build $(WIN64_BUILD) -j $(JOBS)

windows32:
	cmake -S . -B $(WIN32_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_TESTS=OFF
	cmake --build $(WIN32_BUILD) -j $(JOBS)

test-windows: build windows64
	tests/run_under_wine.sh $(BUILD) $(WIN64_BUILD)
# --- end Windows ---
