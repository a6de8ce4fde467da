// The fault library of tests/fault, preloaded into the program under test:
// it makes the n-th call of one file operation fail. Preloading works only
// into this machine's own build (native_tool()).
#pragma once

#include <string>

#include "tool_runner.h"

namespace quorlin_test {

// Options that make the n-th call of `op` (read, write, fsync, close, rename,
// ftruncate, copy, open, fchown, or mmap of a file) fail with `error`;
// `interrupt` sends SIGINT right after the n-th file created new exists;
// `shrink` cuts the file back to where its n-th mapping starts, once mapped.
// The library creates `mark`, when given, once the fault fired.
run_options fault_options(const std::string& op, int n, int error, const std::string& mark = "");

// Options that end the program with SIGKILL (`action` "kill") or stop it
// with SIGSTOP ("pause") just before the n-th call of `at`, one of the
// operations above or "any" for the calls of all of them; `mark` is created
// first.
run_options stop_options(const std::string& action, const std::string& at, int n,
                         const std::string& mark = "");

}  // namespace quorlin_test
