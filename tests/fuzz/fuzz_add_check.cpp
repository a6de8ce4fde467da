// An arbitrary message file through the addition check. A file that holds
// a separator line followed by a sender and a subject header line is
// appended whole after two line ends; any other leaves the folder as it was.
// Odd-sized inputs start without a folder, which the command creates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "fuzz_support.h"
#include "mailbox/line_scanner.h"

namespace {

using namespace quorlin_fuzz;
using quorlin::keyword;

constexpr std::string_view existing_folder =
    "From a@example.org Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n";
constexpr std::string_view not_found = "Email in file not found";

// The three counters of the check pass.
bool passes_check(std::string_view message, const std::vector<line_span>& lines) {
    unsigned separators = 0, senders = 0, subjects = 0;
    for (const line_span& span : lines) {
        keyword k = quorlin::classify_line(message.substr(span.offset, span.size));
        if (k == keyword::separator && senders == 0 && subjects == 0) {
            ++separators;
        }
        if (k == keyword::sender && separators > 0) {
            ++senders;
        }
        if (k == keyword::subject && separators > 0) {
            ++subjects;
        }
        if (separators > 0 && senders > 0 && subjects > 0) {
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
    std::string_view message(reinterpret_cast<const char*>(data), size);
    remove_all_but({});
    std::string_view before = size % 2 == 0 ? existing_folder : std::string_view();
    if (size % 2 == 0) {
        put_file(folder_file, before);
    }
    put_file(message_file, message);
    std::vector<line_span> lines = scan_lines(message_file, message);
    quorlin::archive_path.set(folder_file);
    quorlin::entry_path.set(message_file);

    captured_run a = run_captured(quorlin::add_message);
    std::string after = get_file(folder_file);
    if (passes_check(message, lines)) {
        expect(a.status == 0 && a.out.empty(), "a message in folder form is added");
        expect(after == std::string(before) + "\n\n" + std::string(message),
               "the whole file is appended after two line ends");
    } else {
        expect(a.status == 1 && a.out == not_found, "anything else is refused");
        expect(after == before, "a refused message leaves the folder as it was");
    }
    expect(get_file(message_file) == message, "the message file is only read");
    std::vector<std::string> expected = {folder_file, message_file};
    expect(scratch_entries() == expected, "addition creates nothing beside the folder");
    return 0;
}
