#include "cli/dispatch.h"

#include <cstring>
#include <string_view>

#include "cli/usage.h"
#include "commands/commands.h"
#include "mailbox/line_scanner.h"
#include "platform/platform.h"

namespace quorlin {

argument_field archive_path;
argument_field entry_path;

void argument_field::set(std::string_view text) {
    std::size_t n = text.size() < argument_limit ? text.size() : argument_limit;
    std::memcpy(bytes.data(), text.data(), n);
    bytes[n] = '\0';
}

namespace {

constexpr std::string_view full_path_refusal = "Extract with full pathname are not support";

using command_function = int (*)();

struct command_entry {
    char letter;
    command_function run;
    bool needs_file_name;
};

constexpr command_entry dispatch_table[] = {
    {'A', add_message, true},
    {'D', delete_message, true},
    {'E', extract_message, true},
    {'L', list_archive, false},
};

}  // namespace

int quorlin_main(int argc, char** argv) {
    if (argc - 1 < 2) {
        print_usage();
        return 0;
    }
    // Only the first two characters matter: a command is exactly one long,
    // and anything else is not one (`list`, `--help`).
    std::string_view command(argv[1], strnlen(argv[1], 2));
    archive_path.set(argv[2]);
    if (command.size() != 1) {
        print_usage();
        return 0;
    }
    char letter = upcase(command[0]);
    if (letter == 'X') {
        os_write_stdout(full_path_refusal);
        return 1;
    }
    for (const command_entry& entry : dispatch_table) {
        if (entry.letter != letter) {
            continue;
        }
        if (entry.needs_file_name) {
            if (argc - 1 < 3) {
                print_usage();
                return 0;
            }
            entry_path.set(argv[3]);
        }
        return entry.run();
    }
    print_usage();
    return 0;
}

}  // namespace quorlin
