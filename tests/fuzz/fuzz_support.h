// What the fuzz targets share: a scratch folder to work in, running a
// command in-process with its standard output caught, the folder's lines as
// the scanner hands them out, and the folder rules written out plainly, so
// that the targets check the tool against them rather than against itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_scanner.h"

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
// they are the file's bytes, `bytes`, one after another.
std::vector<line_span> scan_lines(const char* name, std::string_view bytes);

// Whether the line at `offset` of `bytes` begins a text line: the first
// line, or one whose previous line ended in LF.
bool begins_text_by_rule(std::string_view bytes, std::size_t offset);

// What a line is, from its bytes alone.
quorlin::line_kind line_kind_by_rule(std::string_view line, bool begins_text);

// The kind of every line, whether it begins a text line taken from the bytes.
std::vector<quorlin::line_kind> line_kinds_by_rule(std::string_view bytes,
                                                   const std::vector<line_span>& lines);

// A message as the listing should show it and as e and d should find it.
struct expected_message {
    std::uint32_t number = 0;  // its separator line's
    std::uint32_t count = 0;   // the date line's count
    std::string name;          // the entry name without ".eml"
    std::string subject;       // the subject part as the name holds it
    std::size_t start = 0;     // its bytes in the folder
    std::size_t end = 0;
    // The header section's first Date: line, as the scanner handed it out.
    bool has_date_line = false;
    std::string date_line;
};
std::vector<expected_message> messages_by_rule(std::string_view bytes,
                                               const std::vector<line_span>& lines,
                                               const std::vector<quorlin::line_kind>& kinds);

// The number a name carries, as the listing wrote it: the text before the
// first "!" (all of it without one), white space skipped, an optional sign,
// decimal digits taken modulo 2^32, a "-" negating them. False without a
// digit.
bool number_by_rule(std::string_view name, std::uint32_t& number);

// The date v shows for a message, "YYYY-MM-DD HH:MM:SS": the separator
// line's date as the listing's date line shows it (`listed_date`, without
// the count), where that is a real date; else the date of the header
// section's first Date: line, where that is one; else the start of 1970.
std::string numeric_date_by_rule(std::string_view listed_date, const expected_message& m);

// Stops the run (libFuzzer keeps the input) when a property does not hold.
void expect(bool holds, const char* property);

}  // namespace quorlin_fuzz
