#include "dispatch.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "characters.h"
#include "commands.h"
#include "console.h"
#include "files.h"
#include "name_cleaning.h"
#include "name_lists.h"
#include "report.h"
#include "usage.h"

namespace quorlin {

namespace {

// Every name is cut as the listing cuts its names before a command sees
// it.
std::string cut_argument(std::string_view text) {
    return std::string(cut_name(text));
}

// Kept as they are, without a line end: callers compare standard output
// with them.
constexpr std::string_view full_path_refusal = "Extract with full pathname are not support";
constexpr std::string_view no_message_notice = "Email in file not found";

using command_function = command_outcome (*)(const std::string& folder_path,
                                             const std::vector<std::string>& names);

command_outcome list_folder(const std::string& folder_path, const std::vector<std::string>&) {
    return list_archive(folder_path);
}

command_outcome list_folder_with_sizes(const std::string& folder_path,
                                       const std::vector<std::string>&) {
    return list_archive_with_sizes(folder_path);
}

// Who reads what a command prints.
enum class reader { person, program };

struct command_entry {
    char letter;
    command_function run;
    bool needs_names;
    reader reads;
};

constexpr command_entry dispatch_table[] = {
    {'A', add_message, true, reader::person},               // append message files
    {'D', delete_message, true, reader::person},            // delete entries
    {'E', extract_message, true, reader::person},           // extract entries
    {'L', list_folder, false, reader::person},              // list: two lines an entry
    {'V', list_folder_with_sizes, false, reader::program},  // list: a line an entry
};

bool any_of_kind(const command_failures& failures, failure_kind kind) {
    return std::any_of(failures.begin(), failures.end(),
                       [kind](const command_failure& f) { return f.kind == kind; });
}

// The one place a failure is told. For a person: the fixed notice and the
// usage text on standard output where the kinds call for them. Then, for
// every reader, a line per failure on standard error; a program's standard
// output stays empty.
int finish(const command_failures& failures, reader reads) {
    if (failures.empty()) {
        return 0;
    }
    if (reads == reader::person) {
        if (any_of_kind(failures, failure_kind::no_message)) {
            os_write_stdout(no_message_notice);
        }
        if (any_of_kind(failures, failure_kind::call)) {
            print_usage();
        }
    }
    for (const command_failure& failure : failures) {
        report_failure(failure.file, failure.reason);
    }
    return 1;
}

// The names after the folder: each argument, or for "@FILE" the names
// listed in FILE, each cut as arguments are.
command_failures gather_names(const std::vector<std::string>& args,
                              std::vector<std::string>& names) {
    command_failures failures;
    for (std::size_t i = 3; i < args.size(); ++i) {
        std::string name = cut_argument(args[i]);
        if (name.size() < 2 || name[0] != '@') {
            names.push_back(std::move(name));
            continue;
        }
        std::string list = name.substr(1);
        std::string text;
        bool opened = false;
        if (!read_list_file(list, text, opened)) {
            // Like any file named on the command line: the usage text when
            // it cannot be opened.
            failures.push_back(
                {list, os_error_text(errno), opened ? failure_kind::system : failure_kind::call});
            continue;
        }
        std::vector<std::string> listed = names_in_list(text);
        if (listed.empty()) {
            failures.push_back({list, "lists no names"});
        }
        for (const std::string& listed_name : listed) {
            names.push_back(cut_argument(listed_name));
        }
    }
    return failures;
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
        if (entry.needs_names && args.size() < 4) {
            print_usage();
            return 0;
        }
        const std::string folder = cut_argument(args[2]);
        try {
            std::vector<std::string> names;
            if (entry.needs_names) {
                if (command_failures failed = gather_names(args, names); !failed.empty()) {
                    return finish(failed, entry.reads);
                }
            }
            return finish(entry.run(folder, names), entry.reads);
        } catch (const std::bad_alloc&) {
            // What grows with the input (the names given, the messages of a
            // sender folder) can outgrow a 32-bit address space. Files,
            // locks and journals are owned by objects, so the unwinding has
            // put them back: the folder is as it was, or its journal stays
            // for the next command once the folder has begun to change.
            report_failure(folder, os_error_text(ENOMEM));
            return 1;
        }
    }
    print_usage();
    return 0;
}

}  // namespace quorlin
