# Thin wrapper over the CMake presets in CMakePresets.json: each target
# configures, builds and tests with the preset of the same build, so
# `cmake --preset X` by hand gives the same build. `make run` lists the
# bundled sample folder, `make test` builds everything and runs every test.
# The build directories are the presets' (build, build-asan, ...).
BUILD = build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test clean

all: build

build:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Only the program, and quietly: what is printed is the listing, unless the
# configure or the build fails, which then shows what they said.
run:
	@mkdir -p $(BUILD)
	@{ cmake --preset dev && cmake --build --preset dev-program -j $(JOBS); } \
		>$(BUILD)/make-run.log 2>&1 || { cat $(BUILD)/make-run.log; exit 1; }
	@./$(BUILD)/quorlin l sample/sample.mbox

test: build
	ctest --preset dev -j $(JOBS)

# Midnight Commander and Double Commander with contrib/'s helper and
# section, driven in tmux and under Xvfb (needs mc, tmux, doublecmd-gtk,
# xvfb, xdotool, xclip).
.PHONY: test-clients
test-clients: build
	ctest --preset clients

clean:
	rm -rf $(BUILD)

# --- Hardening: sanitizer suite and fuzzing ---
# `make test-sanitize` runs every test against an ASan+UBSan build;
# `make fuzz` runs each fuzz target for FUZZ_SECONDS (CI: 60), and
# `make fuzz-long` for an hour each, keeping what they learn in build-fuzz.
FUZZ_BUILD = build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: test-sanitize fuzz-build fuzz fuzz-long

# Sanitizer options, such as the exit status of a report, are in the test
# preset.
test-sanitize:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz-build:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) 3600
# --- end hardening ---

# --- Install and package ---
# `make package` builds the Debian package in build-pkg (quorlin and its
# manual page); install it with `dpkg -i build-pkg/quorlin_*.deb`.
.PHONY: package

package:
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cpack --preset package
# --- end install and package ---

# --- Benchmarks ---
# `make bench` generates a SIZE_MB MiB folder (default 1024) under scratch/,
# times quorlin against wc -l, d of the first and of the last message
# against cp + fsync + mv, d and e of 100 names against one, v against l,
# runs taken in turn (RUNS each), measures peak memory, runs l, e and d once
# at SCALE_MB (default 10240; 0 skips), lists a 256 MiB folder beside
# formail and Python's mailbox, runs the line-scanner micro-benchmark (build
# dir build-bench) and writes BENCHMARKS.md. BASELINE=<commit> also times
# l, e, a and d against a build of that commit.
SIZE_MB ?= 1024
RUNS ?= 11

.PHONY: bench

bench:
	bench/run_bench.sh $(SIZE_MB) $(RUNS)
# --- end benchmarks ---

# --- 32-bit Linux ---
# `make test-linux32` builds the program and every test as 32-bit x86 code
# (gcc -m32, in build-linux32) and runs them all: offsets past 2 and 4 GiB,
# mapping windows and sizes in 32 bits. Needs g++-multilib and
# libgtest-dev:i386.
.PHONY: test-linux32

test-linux32:
	cmake --preset linux32
	cmake --build --preset linux32 -j $(JOBS)
	ctest --preset linux32 -j $(JOBS)
# --- end 32-bit Linux ---

# --- Windows console programs ---
# `make windows` cross-builds quorlin.exe with MinGW-w64, 64-bit in
# build-win64 and 32-bit in build-win32; `make test-windows` runs the
# black-box suite against the 64-bit one under Wine, `make test-windows32`
# against the 32-bit one in a 32-bit Wine prefix (needs wine32:i386).
WIN64_BUILD = build-win64
WIN32_BUILD = build-win32

.PHONY: windows windows64 windows32 test-windows test-windows32

windows: windows64 windows32

windows64:
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)

windows32:
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

test-windows: build windows64
	tests/run_under_wine.sh $(BUILD) $(WIN64_BUILD)

test-windows32: build windows32
	tests/run_under_wine.sh --32 $(BUILD) $(WIN32_BUILD)

# The Windows download, build-win64/quorlin-VERSION-windows.zip: both
# programs (x86/, x64/), README.txt, LICENSE.txt and the Double Commander
# section, text with CR LF.
.PHONY: package-windows
package-windows: windows
	cmake --build --preset win64 --target package-windows
# --- end Windows ---
