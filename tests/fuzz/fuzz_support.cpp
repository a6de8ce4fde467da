#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mailbox/line_scanner.h"
#include "platform/platform.h"

namespace quorlin_fuzz {

namespace fs = std::filesystem;

namespace {

fs::path scratch;

void remove_scratch() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

std::string in_scratch(const char* name) {
    return (scratch / name).string();
}

}  // namespace

void make_scratch_directory() {
    if (!scratch.empty()) {
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "quorlin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = pattern;
    std::atexit(remove_scratch);
}

void put_file(const char* name, std::string_view bytes) {
    std::ofstream out(in_scratch(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    expect(out.good(), "the scratch file can be written");
}

std::string get_file(const char* name) {
    std::ifstream in(in_scratch(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> scratch_entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch)) {
        std::string name = entry.path().filename().string();
        if (name != stdout_file) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void remove_all_but(const std::vector<std::string>& keep) {
    for (const std::string& name : scratch_entries()) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
            std::error_code ignored;
            fs::remove(scratch / name, ignored);
        }
    }
}

captured_run run_captured(int (*command)()) {
    std::fflush(stdout);
    // libFuzzer's own relative paths (inputs, artifacts) stay as they were.
    int saved_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    int out =
        ::open(in_scratch(stdout_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    expect(saved_dir >= 0 && saved_out >= 0 && saved_err >= 0 && out >= 0 && null >= 0,
           "descriptors to redirect");
    expect(::chdir(scratch.c_str()) == 0, "the scratch folder can be entered");
    ::dup2(out, 1);
    ::dup2(null, 2);
    captured_run run;
    run.status = command();
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    expect(::fchdir(saved_dir) == 0, "the first folder can be entered again");
    ::close(saved_dir);
    ::close(saved_out);
    ::close(saved_err);
    ::close(out);
    ::close(null);
    run.out = get_file(stdout_file);
    return run;
}

std::vector<line_span> scan_lines(const char* name, std::string_view bytes) {
    std::vector<line_span> lines;
    int fd = quorlin::os_open_read(in_scratch(name).c_str());
    expect(fd >= 0, "the scratch file can be opened");
    quorlin::line_scanner scanner(fd);
    std::size_t offset = 0;
    std::string_view line;
    quorlin::scan_status status;
    while ((status = quorlin::read_line(scanner, line)) == quorlin::scan_status::line) {
        expect(line == bytes.substr(offset, line.size()), "lines are the file's bytes in order");
        lines.push_back({offset, line.size()});
        offset += line.size();
    }
    expect(offset == bytes.size(), "the lines hold the whole file");
    expect(status == quorlin::scan_status::end, "a regular file reads to its end");
    expect(scanner.line_number == lines.size(), "every line is counted once");
    quorlin::os_close(fd);
    return lines;
}

void expect(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", property);
        std::abort();
    }
}

}  // namespace quorlin_fuzz
