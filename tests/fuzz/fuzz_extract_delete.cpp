// An entry name and arbitrary folder bytes through message selection,
// extraction and deletion. The input is the name, a line end, then the
// folder. Extraction must give a run of whole lines from the named line on
// (plus at most one added line end), and deletion must give the folder less
// exactly that run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "fuzz_support.h"
#include "mailbox/line_scanner.h"
#include "mailbox/message_selection.h"

namespace {

using namespace quorlin_fuzz;
using quorlin::keyword;

constexpr std::size_t name_limit = 300;

struct fuzz_case {
    std::string name;
    std::string_view folder;
};

// Slashes would reach other folders and NUL cannot be in an argument; both
// become underscores.
fuzz_case split_input(std::string_view bytes) {
    std::size_t lf = bytes.find('\n');
    std::string_view name = bytes.substr(0, lf);
    fuzz_case c{std::string(name.substr(0, name_limit)),
                lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1)};
    for (char& ch : c.name) {
        if (ch == '/' || ch == '\0') {
            ch = '_';
        }
    }
    return c;
}

// Where the selected run of lines lies: from line `number` to just before
// the first separator line after a subject line, or to the end.
struct byte_run {
    std::size_t offset = 0;
    std::size_t size = 0;
};

byte_run selected_run(std::string_view folder, const std::vector<line_span>& lines,
                      std::uint32_t number) {
    if (number == 0 || number > lines.size()) {
        return {folder.size(), 0};
    }
    byte_run run{lines[number - 1].offset, 0};
    bool subject_seen = false;
    for (std::size_t i = number - 1; i < lines.size(); ++i) {
        keyword k = quorlin::classify_line(folder.substr(lines[i].offset, lines[i].size));
        subject_seen = subject_seen || k == keyword::subject;
        if (k == keyword::separator && subject_seen) {
            break;
        }
        run.size += lines[i].size;
    }
    return run;
}

bool starts_a_line(const std::vector<line_span>& lines, std::size_t offset, std::size_t end) {
    if (offset == end) {
        return true;
    }
    for (const line_span& span : lines) {
        if (span.offset == offset) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_case c = split_input(std::string_view(reinterpret_cast<const char*>(data), size));
    remove_all_but({});
    put_file(folder_file, c.folder);
    std::vector<line_span> lines = scan_lines(folder_file, c.folder);
    quorlin::archive_path.set(folder_file);
    quorlin::entry_path.set(c.name);
    const std::string output = std::string(quorlin::entry_path.view());

    std::uint32_t number = 0;
    bool has_number = quorlin::parse_message_number(output, number);
    byte_run run = selected_run(c.folder, lines, number);
    std::string_view message = c.folder.substr(run.offset, run.size);
    expect(starts_a_line(lines, run.offset, c.folder.size()) &&
               starts_a_line(lines, run.offset + run.size, c.folder.size()),
           "the selection is a run of whole lines");

    captured_run e = run_captured(quorlin::extract_message);
    if (!has_number) {
        expect(e.status == 1, "a name without a number fails");
        expect(scratch_entries() == std::vector<std::string>{folder_file},
               "a failed extraction creates nothing");
    } else {
        expect(e.status == 0, "a name with a number extracts");
        std::string extracted = get_file(output.c_str());
        std::string expected(message);
        if (!expected.empty() && expected.back() != '\n') {
            expected += '\n';
        }
        expect(extracted == expected, "extraction gives the selected lines, ended once");
        expect(get_file(folder_file) == c.folder, "extraction leaves the folder alone");
        remove_all_but({folder_file});
    }

    captured_run d = run_captured(quorlin::delete_message);
    std::string after = get_file(folder_file);
    if (!has_number) {
        expect(d.status == 1, "a name without a number fails");
        expect(after == c.folder, "a failed deletion leaves the folder alone");
    } else {
        expect(d.status == 0, "a name with a number deletes");
        expect(
            after.size() == c.folder.size() - run.size &&
                std::string_view(after).substr(0, run.offset) == c.folder.substr(0, run.offset) &&
                std::string_view(after).substr(run.offset) ==
                    c.folder.substr(run.offset + run.size),
            "deletion removes exactly the extracted run");
    }
    expect(scratch_entries() == std::vector<std::string>{folder_file},
           "deletion leaves no temporary file");
    return 0;
}
