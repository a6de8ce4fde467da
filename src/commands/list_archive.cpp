// The l command: two lines per message, the entry name and the date line.
#include <cerrno>
#include <charconv>

#include "cli/report.h"
#include "commands/command_steps.h"
#include "commands/commands.h"
#include "commands/entry_name.h"
#include "commands/folder_access.h"
#include "mailbox/line_scanner.h"
#include "mailbox/read_ahead.h"

namespace quorlin {

namespace {

// Below this a thread costs more to start than it saves.
constexpr std::uint64_t read_ahead_minimum = 4 * line_scanner::block_size;

bool write_to_stdout(int, std::string_view data) {
    return os_write_stdout(data);
}

}  // namespace

int list_archive() {
    unique_fd folder = open_folder_or_fail(folder_mode::read);
    if (!folder.valid()) {
        return 1;
    }

    // The listing reads the whole folder: over more than a few blocks, let
    // a second thread read while this one scans.
    read_ahead_ptr ahead;
    std::uint64_t size = 0;
    if (os_size(folder.get(), size) && size >= read_ahead_minimum) {
        ahead = start_read_ahead(folder.get(), line_scanner::carry_room, line_scanner::block_size);
    }
    line_scanner scanner(folder.get());
    scanner.ahead = ahead.get();
    block_writer out(1, write_to_stdout);
    std::uint32_t message_number = 0;
    bool in_header = false;
    date_text date;
    name_text sender, subject, name;
    std::string_view line;
    scan_status status;
    for (;;) {
        // Lines that cannot hold a keyword are only counted.
        pass_lines(scanner, UINT32_MAX, true);
        if ((status = read_line(scanner, line)) != scan_status::line) {
            break;
        }
        keyword k = classify_line(line);
        if (k == keyword::none) {
            continue;
        }
        std::string_view text = strip_newline(line);
        if (!in_header) {
            if (k == keyword::separator) {
                message_number = scanner.line_number;
                date_field(text, date);
                sender.clear();
                in_header = true;
            }
            continue;
        }
        if (k == keyword::sender) {
            header_part(text, sender_prefix_length, true, sender);
        } else if (k == keyword::subject) {
            header_part(text, subject_prefix_length, false, subject);
            entry_name(sender.view(), message_number, subject.view(), name);
            in_header = false;
            std::array<char, 12> count;
            auto [end, ec] = std::to_chars(count.data(), count.data() + count.size(),
                                           scanner.line_number - message_number);
            (void)ec;
            out.write(name.view());
            out.write(".eml\n");
            out.write(date.view());
            out.write(" ");
            out.write(std::string_view(count.data(), static_cast<std::size_t>(end - count.data())));
            out.write("\n");
        }
    }
    if (status == scan_status::error) {
        // What is still buffered is dropped: a listing cut short by a read
        // error must not pass for a whole one.
        report_error(archive_path.view(), scanner.error);
        return 1;
    }
    if (!out.flush()) {
        report_error("standard output", out.error());
        return 1;
    }
    return 0;
}

}  // namespace quorlin
