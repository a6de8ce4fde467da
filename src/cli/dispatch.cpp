#include "dispatch.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "characters.h"
#include "commands.h"
#include "platform.h"
#include "report.h"
#include "usage.h"
#include "utf8.h"

namespace quorlin {

namespace {

// Every name is cut to its first 255 characters before a command sees it:
// bytes, or where names are UTF-8, as many whole characters as fit in 255
// bytes, so that the cut name is still one the system can hold.
constexpr std::size_t argument_limit = 255;

std::string cut_argument(std::string_view text) {
    std::size_t kept = os_names_are_utf8 ? utf8_cut_length(text, argument_limit)
                                         : std::min(text.size(), argument_limit);
    return std::string(text.substr(0, kept));
}

// Kept as is, without a line end: callers compare standard output with it.
constexpr std::string_view full_path_refusal = "Extract with full pathname are not support";

using command_function = command_result (*)(const std::string& folder_path,
                                            const std::string& file_name);

command_result list_folder(const std::string& folder_path, const std::string&) {
    return list_archive(folder_path);
}

struct command_entry {
    char letter;
    command_function run;
    bool needs_file_name;
};

constexpr command_entry dispatch_table[] = {
    {'A', add_message, true},
    {'D', delete_message, true},
    {'E', extract_message, true},
    {'L', list_folder, false},
};

int finish(const command_result& result) {
    if (!result) {
        return 0;
    }
    if (result->usage_due) {
        print_usage();
    }
    report_failure(result->file, result->reason);
    return 1;
}

}  // namespace

int quorlin_main(int argc, char** argv) {
    const std::vector<std::string> args = os_arguments(argc, argv);
    if (args.size() < 3) {  // the program, a command and a folder
        print_usage();
        return 0;
    }
    // Only the first two characters matter: a command is exactly one long,
    // and anything else is not one (`list`, `--help`).
    std::string_view command = std::string_view(args[1]).substr(0, 2);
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
        std::string file_name;
        if (entry.needs_file_name) {
            if (args.size() < 4) {
                print_usage();
                return 0;
            }
            file_name = cut_argument(args[3]);
        }
        return finish(entry.run(cut_argument(args[2]), file_name));
    }
    print_usage();
    return 0;
}

}  // namespace quorlin
