// What the fuzz targets share: a scratch folder to work in, running a
// command in-process with its standard output caught, and the folder's
// lines as the scanner hands them out. The rules they check the tool
// against are the folder model's (tests/support/folder_model.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin_fuzz {

inline constexpr const char* folder_file = "folder.mbox";
inline constexpr const char* message_file = "message.eml";
inline constexpr const char* stdout_file = "stdout.txt";

// Makes a fresh scratch folder, once per process; removed again at exit.
// The names below are relative to it, and commands run inside it.
void make_scratch_directory();

void put_file(const char* name, std::string_view bytes);
std::string get_file(const char* name);
// Names in the scratch folder other than stdout_file, sorted.
std::vector<std::string> scratch_entries();
// Removes everything but the given names.
void remove_all_but(const std::vector<std::string>& keep);

struct captured_run {
    int status = -1;
    std::string out;
};
// Runs the tool's front end in-process in the scratch folder with these
// arguments (after the program's name), standard output going to a file
// (returned) and standard error to /dev/null.
captured_run run_captured(const std::vector<std::string>& arguments);

// Opens a scratch file for reading; checks that it can be.
int open_scratch_file(const char* name);

struct line_span {
    std::size_t offset;
    std::size_t size;
    bool begins_text;  // as the scanner said when it handed the line out
};
// The lines of a file as the scanner hands them out, in order; checks that
// they are the file's bytes, `bytes`, one after another, cut where the
// folder model cuts them.
std::vector<line_span> scan_lines(const char* name, std::string_view bytes);

// The lines of a command's output, without their LF; checks that the last
// one has its LF.
std::vector<std::string_view> split_lines(std::string_view text);

// Stops the run (libFuzzer keeps the input) when a property does not hold.
void expect(bool holds, const char* property);

}  // namespace quorlin_fuzz
