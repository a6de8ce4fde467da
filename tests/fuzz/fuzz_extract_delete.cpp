// An entry name and arbitrary folder bytes through message selection,
// extraction and deletion. The input is the name, a line end, then the
// folder. A name whose number is a separator line's selects that message,
// from its separator line up to the next one; a name of the listing's shape
// must also carry that message's subject part. Extraction must give exactly
// the message (plus one line end where it has none), deletion the folder
// less exactly the message; any other name changes and creates nothing.
// Each input is tried with its own name, and again with the name the
// listing gives one of the folder's messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "line_scanner.h"
#include "message_selection.h"

namespace {

using namespace quorlin_fuzz;
using quorlin::line_kind;

constexpr std::size_t name_limit = 300;
constexpr std::size_t argument_limit = 255;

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

struct folder_facts {
    std::string_view bytes;
    std::vector<line_span> lines;
    std::vector<line_kind> kinds;
    std::vector<expected_message> messages;
};

// The message whose separator line is line `number`; null when that line
// does not exist or is not a separator line.
const expected_message* message_at(const folder_facts& folder, std::uint32_t number) {
    for (const expected_message& m : folder.messages) {
        if (m.number == number) {
            return &m;
        }
    }
    return nullptr;
}

// Whether a name of the listing's shape (a "!" and ".eml" at the end) still
// names the message: after its first "!" comes the subject part as listed.
bool name_fits(std::string_view name, const expected_message& m) {
    bool shaped = name.find('!') != std::string_view::npos && name.ends_with(".eml");
    return !shaped || name.substr(name.find('!') + 1) == m.subject + ".eml";
}

bool unchanged_and_alone(const folder_facts& folder) {
    return get_file(folder_file) == folder.bytes &&
           scratch_entries() == std::vector<std::string>{folder_file};
}

void check_commands(const folder_facts& folder, const std::string& given_name) {
    remove_all_but({});
    put_file(folder_file, folder.bytes);
    // The front end cuts every name to 255 characters: the output file
    // gets the cut name.
    const std::string name(std::string_view(given_name).substr(0, argument_limit));

    std::uint32_t number = 0;
    bool has_number = quorlin::parse_message_number(name, number);
    const expected_message* m = has_number ? message_at(folder, number) : nullptr;
    bool selects = m != nullptr && name_fits(name, *m);

    captured_run e = run_captured({"e", folder_file, given_name});
    if (!has_number) {
        expect(e.status == 1, "a name without a number fails");
    } else if (!selects) {
        expect(e.status == 1 && e.out.empty(),
               "a name that selects no message fails, printing nothing");
    } else {
        expect(e.status == 0 && e.out.empty(), "a name that selects a message extracts");
        std::string expected(folder.bytes.substr(m->start, m->end - m->start));
        if (expected.back() != '\n') {
            expected += '\n';
        }
        expect(get_file(name.c_str()) == expected, "extraction gives the message, ended once");
        expect(get_file(folder_file) == folder.bytes, "extraction leaves the folder alone");
        remove_all_but({folder_file});
    }
    expect(unchanged_and_alone(folder), "a failed extraction creates and changes nothing");

    captured_run d = run_captured({"d", folder_file, given_name});
    if (!has_number) {
        expect(d.status == 1, "a name without a number fails");
        expect(unchanged_and_alone(folder), "a failed deletion leaves the folder alone");
    } else if (!selects) {
        expect(d.status == 1 && d.out.empty(),
               "a name that selects no message fails, printing nothing");
        expect(unchanged_and_alone(folder), "a failed deletion leaves the folder alone");
    } else {
        expect(d.status == 0 && d.out.empty(), "a name that selects a message deletes");
        std::string expected(folder.bytes.substr(0, m->start));
        expected += folder.bytes.substr(m->end);
        expect(get_file(folder_file) == expected, "deletion removes exactly the message");
        expect(scratch_entries() == std::vector<std::string>{folder_file},
               "deletion leaves no temporary file");
    }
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
    folder_facts folder;
    folder.bytes = c.folder;
    folder.lines = scan_lines(folder_file, c.folder);
    folder.kinds = line_kinds_by_rule(c.folder, folder.lines);
    folder.messages = messages_by_rule(c.folder, folder.lines, folder.kinds);

    check_commands(folder, c.name);

    // The name as listed, for one of the messages chosen by the input.
    if (!folder.messages.empty()) {
        const expected_message& m = folder.messages[size % folder.messages.size()];
        check_commands(folder, std::to_string(m.number) + "!" + m.subject + ".eml");
    }
    return 0;
}
