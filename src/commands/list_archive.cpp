// The l command: two lines per message, the entry name and the date line.
#include <cerrno>
#include <charconv>

#include "command_steps.h"
#include "commands.h"
#include "entry_name.h"
#include "folder_access.h"
#include "line_scanner.h"

namespace quorlin {

namespace {

bool write_to_stdout(int, std::string_view data) {
    return os_write_stdout(data);
}

// The entry's two lines, once its header section has ended at line
// `last_header_line`.
void write_entry(block_writer& out, const message_entry& entry, std::uint32_t last_header_line) {
    name_text name;
    entry_name(entry, name);
    std::uint32_t count =
        (entry.subject_line != 0 ? entry.subject_line : last_header_line) - entry.number;
    std::array<char, 12> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), count);
    (void)ec;
    out.write(name.view());
    out.write(".eml\n");
    out.write(entry.date.view());
    out.write(" ");
    out.write(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    out.write("\n");
}

}  // namespace

command_result list_archive(const std::string& folder_path) {
    unique_fd folder;
    if (command_result failed = open_folder(folder_path, folder_mode::read, folder)) {
        return failed;
    }

    line_scanner scanner(folder.get());
    block_writer out(1, write_to_stdout);
    // Each entry is written as soon as its message's header section ends:
    // at an empty line, at the next separator line, or at the end.
    message_entry entry;
    bool in_header = false;
    std::string_view line;
    line_kind kind = line_kind::other;
    scan_status status;
    while ((status = scanner.read_line_that_matters(in_header, line, kind)) == scan_status::line) {
        if (kind == line_kind::separator) {
            if (in_header) {
                write_entry(out, entry, scanner.line_number() - 1);
            }
            start_entry(entry, line, scanner.line_number());
            in_header = true;
        } else if (in_header && kind == line_kind::empty) {
            write_entry(out, entry, scanner.line_number() - 1);
            in_header = false;
        } else if (in_header && kind != line_kind::other) {
            take_header_line(entry, kind, line, scanner.line_number());
        }
    }
    if (status == scan_status::error) {
        // What is still buffered is dropped: a listing cut short by a read
        // error must not pass for a whole one.
        return failure_of(folder_path, scanner.error());
    }
    if (in_header) {
        write_entry(out, entry, scanner.line_number());
    }
    if (!out.flush()) {
        return failure_of("standard output", out.error());
    }
    return std::nullopt;
}

}  // namespace quorlin
