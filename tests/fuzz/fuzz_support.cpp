/*
 * Gives the fuzz targets a scratch folder shared by the whole process, and helpers that work
 * inside it. They write, read, list and prune files there, run the tool's front end in-process
 * with its output caught in a file, and scan a file with the tool's line scanner while checking
 * each line against the folder model. make_scratch_directory must run first, because every name is
 * resolved against the shared `scratch` path, which stays empty until then. Every check goes
 * through expect, and a failed check aborts the run.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dispatch.h"
#include "files.h"
#include "folder_model.h"
#include "line_scanner.h"

namespace quorlin_fuzz {

namespace fs = std::filesystem;

namespace {

// Set once by make_scratch_directory and read by in_scratch, scratch_entries, remove_all_but and
// run_captured.
fs::path scratch;

void remove_scratch() {
    // The error_code overload keeps a failed removal from throwing while the program exits.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

std::string in_scratch(const char* name) {
    return (scratch / name).string();
}

}  // namespace

void make_scratch_directory() {
    // A second call does nothing, so remove_scratch is registered with atexit only once.
    if (!scratch.empty()) {
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "quorlin-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer of `pattern` ends up
    // holding the folder's real name, which is then kept.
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
    // Checked after the write, so both a failed open and a short write abort the run.
    expect(out.good(), "the scratch file can be written");
}

std::string get_file(const char* name) {
    std::ifstream in(in_scratch(name), std::ios::binary);
    // If the file cannot be opened, the iterator range is empty and the result is an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> scratch_entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch)) {
        std::string name = entry.path().filename().string();
        // run_captured recreates stdout_file on every run, so leaving it out means listings show
        // only what the command itself left behind.
        if (name != stdout_file) {
            names.push_back(name);
        }
    }
    // directory_iterator gives no fixed order, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void remove_all_but(const std::vector<std::string>& keep) {
    for (const std::string& name : scratch_entries()) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
            std::error_code ignored;
            // The names come from scratch_entries, so stdout_file always survives; fs::remove does
            // not recurse, so a non-empty subfolder stays, and its error is dropped.
            fs::remove(scratch / name, ignored);
        }
    }
}

captured_run run_captured(const std::vector<std::string>& arguments) {
    // Flushed first, so text buffered before the redirect does not land in the capture file.
    std::fflush(stdout);
    // libFuzzer's own relative paths (inputs, artifacts) stay as they were.
    int saved_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Copies of descriptors 1 and 2, used to restore them after the command returns.
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    int out =
        ::open(in_scratch(stdout_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    expect(saved_dir >= 0 && saved_out >= 0 && saved_err >= 0 && out >= 0 && null >= 0,
           "descriptors to redirect");
    // The command's relative names, such as folder_file, are resolved against the scratch folder.
    expect(::chdir(scratch.c_str()) == 0, "the scratch folder can be entered");
    ::dup2(out, 1);
    ::dup2(null, 2);
    // argv points into the strings of `words`, so `words` must stay alive and unchanged until
    // quorlin_main returns; argv[0] is the program name and argv ends with a null pointer.
    std::vector<std::string> words = {"quorlin"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    captured_run run;
    // An exception that escapes the front end would end the program with
    // standard error still on /dev/null, so the report would be lost.
    std::string escaped;
    try {
        // If an exception escapes, run.status keeps its default of -1.
        run.status = quorlin::quorlin_main(static_cast<int>(words.size()), argv.data());
    } catch (const std::exception& e) {
        escaped = e.what();
    } catch (...) {
        escaped = "an exception of unknown type";
    }
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    // This is reported only after descriptor 2 has been restored, so the message reaches the real
    // standard error.
    if (!escaped.empty()) {
        std::fprintf(stderr, "the command \"%s\" let an exception escape: %s\n", words[1].c_str(),
                     escaped.c_str());
        expect(false, "no exception escapes the front end");
    }
    expect(::fchdir(saved_dir) == 0, "the first folder can be entered again");
    ::close(saved_dir);
    ::close(saved_out);
    ::close(saved_err);
    ::close(out);
    ::close(null);
    // Read back by name after `out` has been closed.
    run.out = get_file(stdout_file);
    return run;
}

int open_scratch_file(const char* name) {
    // The file is opened through the tool's own os_open, the same way the scanner's own files are.
    int fd = quorlin::os_open(in_scratch(name).c_str(), quorlin::file_access::read_only);
    expect(fd >= 0, "the scratch file can be opened");
    return fd;
}

std::vector<line_span> scan_lines(const char* name, std::string_view bytes) {
    std::vector<line_span> lines;
    int fd = open_scratch_file(name);
    quorlin::line_scanner scanner(fd);
    std::size_t offset = 0;
    std::string_view line;
    quorlin::scan_status status;
    // The last status is kept so that, after the loop, the test can check that scanning stopped at
    // the end of the file.
    while ((status = scanner.read_line(line)) == quorlin::scan_status::line) {
        // Each line must equal the next unread bytes of `bytes`; `offset` then moves past it.
        expect(line == bytes.substr(offset, line.size()), "lines are the file's bytes in order");
        // begins_text is taken right after read_line, while it still describes this line.
        lines.push_back({offset, line.size(), scanner.line_begins_text()});
        offset += line.size();
    }
    expect(offset == bytes.size(), "the lines hold the whole file");
    std::vector<std::size_t> starts;
    for (const line_span& span : lines) {
        starts.push_back(span.offset);
    }
    expect(starts == quorlin_test::line_starts(bytes),
           "lines start where the folder model says: after LF or after 510 characters, CR LF "
           "counting as one");
    expect(status == quorlin::scan_status::end, "a regular file reads to its end");
    // After the end of the file, the scanner's line count must equal the number of lines handed
    // out.
    expect(scanner.line_number() == lines.size(), "every line is counted once");
    quorlin::os_close(fd);
    return lines;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        // Output without a final LF aborts: for "a\nb", "a" is taken, and then "b" has no LF.
        std::size_t lf = text.find('\n');
        expect(lf != std::string_view::npos, "the output ends with a line end");
        parts.push_back(text.substr(0, lf));
        text.remove_prefix(lf + 1);
    }
    return parts;
}

// Aborting, rather than returning, is how a failed property stops the run.
void expect(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", property);
        std::abort();
    }
}

}  // namespace quorlin_fuzz
