// An arbitrary message file through the addition check. A file that holds
// a separator line followed by a sender and a subject header line is
// appended whole after two line ends in the folder's own style; any other is
// refused with the folder as it was, and no folder is left where there was
// none. Odd-sized inputs start without a folder, which the command creates;
// even-sized ones start with a folder whose ending varies with the size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "line_rules.h"
#include "line_scanner.h"

namespace {

using namespace quorlin_fuzz;
using quorlin::line_kind;

// Folders ending in LF, in CR LF, in no line end, in a lone CR, and an
// empty one.
constexpr std::string_view existing_folders[] = {
    "From a@example.org Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n",
    "From a@example.org Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: one\r\n\r\nbody\r\n",
    "From a@example.org Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody",
    "From a@example.org Mon Mar 15 09:15:02 2004\r\nFrom: A\r\nSubject: one\r\n\r\nbody\r",
    "",
};
constexpr std::string_view not_found = "Email in file not found";

// The rule as a user would state it: after the file's first separator line
// there is a sender line and there is a subject line.
bool holds_message(const std::vector<line_kind>& kinds) {
    auto first = std::find(kinds.begin(), kinds.end(), line_kind::separator);
    if (first == kinds.end()) {
        return false;
    }
    return std::find(first, kinds.end(), line_kind::sender) != kinds.end() &&
           std::find(first, kinds.end(), line_kind::subject) != kinds.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view message(reinterpret_cast<const char*>(data), size);
    remove_all_but({});
    bool folder_exists = size % 2 == 0;
    std::string_view before;
    if (folder_exists) {
        before = existing_folders[size / 2 % std::size(existing_folders)];
        put_file(folder_file, before);
    }
    put_file(message_file, message);
    std::vector<line_span> lines = scan_lines(message_file, message);
    captured_run a = run_captured({"a", folder_file, message_file});
    std::string after = get_file(folder_file);
    std::vector<std::string> both = {folder_file, message_file};
    if (holds_message(line_kinds_by_rule(message, lines))) {
        expect(a.status == 0 && a.out.empty(), "a message in folder form is added");
        // An empty or new folder gets this platform's line end, LF.
        expect(after == std::string(before) +
                            quorlin_test::separating_line_ends(std::string(before), "\n") +
                            std::string(message),
               "the whole file is appended after two line ends in the folder's style");
        expect(scratch_entries() == both, "addition creates nothing beside the folder");
    } else {
        expect(a.status == 1 && a.out == not_found, "anything else is refused");
        expect(after == before, "a refused message leaves the folder as it was");
        expect(scratch_entries() == (folder_exists ? both : std::vector<std::string>{message_file}),
               "a refused message leaves no folder where there was none");
    }
    expect(get_file(message_file) == message, "the message file is only read");
    return 0;
}
