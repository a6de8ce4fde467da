// An arbitrary message file through the addition check. A plain message
// (header fields from the first line on, a sender and a subject header line
// before the first empty line) is appended after two line ends in the
// folder's own style and a separator line of its own, with every line that
// begins a text line with "From " quoted; failing that, a file that holds a
// separator line followed by a sender and a subject header line is appended
// whole after the two line ends; any other is refused with the folder as it
// was, and no folder is left where there was none. Odd-sized inputs start without a folder, which
// the command creates; even-sized ones start with a folder whose ending varies with the size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folder_model.h"
#include "fuzz_support.h"

namespace {

using namespace quorlin_fuzz;
using quorlin_test::folder_line;
using quorlin_test::line_kind;

// Folders ending in LF, in CR LF, in no line end, in a lone CR, an empty
// one, one ending with an empty line, and a file that is no mail folder.
constexpr std::string_view existing_folders[] = {
    "From a@example.org Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n\n",
    "\x89PNG\r\n\x1a\n",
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

// A header field's name, printable ASCII but the colon, then a colon.
bool begins_with_header_field(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return c >= 33 && c <= 126; });
}

// A plain message: its first line is a header field, and before the first
// empty line there are a sender and a subject header line.
bool is_plain_message(std::string_view message, const std::vector<folder_line>& lines,
                      const std::vector<line_kind>& kinds) {
    if (lines.empty() ||
        !begins_with_header_field(message.substr(lines[0].offset, lines[0].size))) {
        return false;
    }
    auto end = std::find(kinds.begin(), kinds.end(), line_kind::empty);
    return std::find(kinds.begin(), end, line_kind::sender) != end &&
           std::find(kinds.begin(), end, line_kind::subject) != end;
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
    // The scanner must cut the message as the model does; the rest goes by
    // the model's lines.
    scan_lines(message_file, message);
    std::vector<folder_line> lines = quorlin_test::folder_lines(message);
    captured_run a = run_captured({"a", folder_file, message_file});
    std::string after = get_file(folder_file);
    std::vector<std::string> both = {folder_file, message_file};
    std::vector<line_kind> kinds;
    for (const folder_line& line : lines) {
        kinds.push_back(line.kind);
    }
    std::string ends = quorlin_test::separating_line_ends(before, "\n");
    if (before.starts_with("\x89PNG")) {
        expect(a.status == 1 && a.out.empty(),
               "a file that is no mail folder is refused, whatever the message");
        expect(after == before, "a file that is no mail folder is left as it was");
    } else if (is_plain_message(message, lines, kinds)) {
        expect(a.status == 0 && a.out.empty(), "a plain message is added");
        std::string head = std::string(before) + ends;
        expect(after.starts_with(head), "the folder is kept, then the line ends it lacks");
        std::string added = after.substr(std::min(head.size(), after.size()));
        std::size_t lf = added.find('\n');
        std::size_t first_lf = message.find('\n');
        std::string line_end =
            first_lf != std::string_view::npos && first_lf > 0 && message[first_lf - 1] == '\r'
                ? "\r\n"
                : "\n";
        std::string separator = added.substr(0, lf == std::string::npos ? lf : lf + 1);
        expect(separator.starts_with("From ") && separator.ends_with(line_end) &&
                   separator.size() <= 300,
               "one separator line, ending as the message's first line");
        expect(added.substr(separator.size()) == quorlin_test::with_separators_quoted(message),
               "then the message, its lines that begin with \"From \" quoted");
        expect(scratch_entries() == both, "addition creates nothing beside the folder");
    } else if (holds_message(kinds)) {
        expect(a.status == 0 && a.out.empty(), "a message in folder form is added");
        expect(after == std::string(before) + ends + std::string(message),
               "the whole file is appended after the line ends the folder lacks");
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
