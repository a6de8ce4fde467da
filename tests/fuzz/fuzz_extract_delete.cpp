// Entry names and arbitrary folder bytes through message selection,
// extraction and deletion. The input is a name, a line end, then the
// folder. Every name is cut to 255 bytes, and then read by the rules the
// listing sets:
// - "SENDER/" stands for every message listed under that sender part;
// - a name with a "/" elsewhere must be exactly a listed name (one cut at
//   255 bytes may be the start of one), and selects that message;
// - a name without "/" of the listing's shape (a "!", ".eml" at the end)
//   selects the message at its number, which must carry that subject part;
// - any other name is a sender folder where some entry lists that sender
//   part, and otherwise selects the message at its number.
// The messages are the folder model's, each under the name l prints for it
// (fuzz_scan_list checks how names are made). Extraction writes each
// selected message (plus one line end where it has none) into the file the
// name or the entry gives, never into the folder; deletion removes exactly
// the selected messages; when any name selects nothing, both change and
// create nothing. Each input is tried with its own name,
// then with names the listing gives the folder's messages: the name without
// its sender part, and in turn the whole name, one with the wrong sender
// part, several in one call or from a list file, a sender folder, and a
// name whose file would be the folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_model.h"
#include "fuzz_support.h"

namespace {

using namespace quorlin_fuzz;

constexpr std::size_t name_limit = 300;
constexpr std::size_t argument_limit = 255;
constexpr const char* list_file = "names.txt";

struct fuzz_case {
    std::string name;
    std::string_view folder;
};

// Slashes would reach other folders and NUL cannot be in an argument; both
// become underscores, and so does an "@" in front, which would make the
// name a list file's.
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
    if (c.name.starts_with('@')) {
        c.name[0] = '_';
    }
    return c;
}

// A message where the model puts it, under the name the listing gives it.
struct listed_message {
    quorlin_test::numbered_message at;
    std::string name;     // the entry name without ".eml"
    std::string subject;  // the subject part as the name holds it
};

struct folder_facts {
    std::string_view bytes;
    std::vector<listed_message> messages;
};

// The model's messages of the folder saved as folder_file, named by l.
std::vector<listed_message> list_messages(std::string_view bytes) {
    captured_run run = run_captured({"l", folder_file});
    expect(run.status == 0, "a readable folder lists");
    std::vector<std::string_view> out = split_lines(run.out);
    std::vector<quorlin_test::numbered_message> model = quorlin_test::numbered_messages(bytes);
    expect(out.size() == 2 * model.size(), "two lines per message");
    std::vector<listed_message> messages;
    for (std::size_t i = 0; i < model.size(); ++i) {
        listed_message m;
        m.at = model[i];
        std::string_view name = out[2 * i];
        expect(name.ends_with(".eml"), "an entry name ends in .eml");
        m.name = name.substr(0, name.size() - 4);
        std::string_view last = std::string_view(m.name).substr(m.name.find('/') + 1);
        std::string prefix = std::to_string(m.at.number) + "!";
        expect(last.starts_with(prefix), "an entry name carries its message's number");
        m.subject = last.substr(prefix.size());
        messages.push_back(m);
    }
    return messages;
}

std::string listed_name(const listed_message& m) {
    return m.name + ".eml";
}

// The part of the listed name before its "/"; empty without one.
std::string_view sender_part(const listed_message& m) {
    std::size_t slash = m.name.find('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(m.name).substr(0, slash);
}

// The listed name's last component, "NUMBER!SUBJECT.eml", cut as names are.
std::string last_component(const listed_message& m) {
    std::string last = listed_name(m).substr(m.name.find('/') + 1);
    return last.substr(0, argument_limit);
}

std::string bare_name(const listed_message& m) {
    return std::to_string(m.at.number) + "!" + m.subject + ".eml";
}

// The index of the message whose separator line is line `number`; none
// when that line does not exist or is not a separator line.
std::size_t message_at(const folder_facts& folder, std::uint32_t number) {
    for (std::size_t i = 0; i < folder.messages.size(); ++i) {
        if (folder.messages[i].at.number == number) {
            return i;
        }
    }
    return folder.messages.size();
}

struct pick {
    std::size_t message;  // index in folder.messages
    std::string output;   // the file e writes it into
};

struct selection {
    bool refused = false;
    bool lacks_number = false;  // refused for want of a number: the usage text is due
    std::vector<pick> picks;
};

// Every message listed under `sender`, each into its entry's last component.
selection under_sender(const folder_facts& folder, std::string_view sender) {
    selection s;
    for (std::size_t i = 0; i < folder.messages.size(); ++i) {
        if (!sender.empty() && sender_part(folder.messages[i]) == sender) {
            s.picks.push_back({i, last_component(folder.messages[i])});
        }
    }
    return s;
}

// What one name, already cut, stands for.
selection select_by_rule(const folder_facts& folder, std::string_view name) {
    selection s;
    auto refuse = [&s](bool lacks_number) {
        s.refused = true;
        s.lacks_number = lacks_number;
        s.picks.clear();
        return s;
    };
    if (name.ends_with('/')) {
        s = under_sender(folder, name.substr(0, name.size() - 1));
        return s.picks.empty() ? refuse(false) : s;
    }
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) {
        std::string_view last = name.substr(slash + 1);
        std::optional<std::uint32_t> number = quorlin_test::number_in_name(last);
        if (!number) {
            return refuse(true);
        }
        std::size_t i = message_at(folder, *number);
        if (i == folder.messages.size()) {
            return refuse(false);
        }
        std::string listed = listed_name(folder.messages[i]);
        if (name != listed && !(name.size() == argument_limit && listed.starts_with(name))) {
            return refuse(false);
        }
        s.picks.push_back({i, std::string(last)});
        return s;
    }
    bool shaped = name.find('!') != std::string_view::npos && name.ends_with(".eml");
    if (!shaped && !name.empty()) {
        s = under_sender(folder, name);
        if (!s.picks.empty()) {
            return s;
        }
    }
    std::optional<std::uint32_t> number = quorlin_test::number_in_name(name);
    if (!number) {
        return refuse(true);
    }
    std::size_t i = message_at(folder, *number);
    if (i == folder.messages.size() ||
        (shaped && name.substr(name.find('!') + 1) != folder.messages[i].subject + ".eml")) {
        return refuse(false);
    }
    s.picks.push_back({i, std::string(name)});
    return s;
}

// What a call with these names does: e writes `outputs`, d removes
// `removed`; for e a name whose file would be the folder selects nothing.
struct call_model {
    bool refused = false;
    bool lacks_number = false;
    std::map<std::string, std::size_t> outputs;
    std::vector<bool> removed;
};

call_model model_call(const folder_facts& folder, const std::vector<std::string>& names,
                      bool extract, const std::string& folder_name) {
    call_model c;
    c.removed.assign(folder.messages.size(), false);
    for (const std::string& given : names) {
        selection s = select_by_rule(folder, std::string_view(given).substr(0, argument_limit));
        if (extract && !s.refused &&
            std::any_of(s.picks.begin(), s.picks.end(),
                        [&](const pick& p) { return p.output == folder_name; })) {
            s.refused = true;
        }
        c.refused = c.refused || s.refused;
        c.lacks_number = c.lacks_number || (s.refused && s.lacks_number);
        for (const pick& p : s.picks) {
            auto [at, added] = c.outputs.emplace(p.output, p.message);
            expect(added || at->second == p.message, "model: one output file, one message");
            expect(p.output != list_file, "model: no output file is the list file");
            c.removed[p.message] = true;
        }
    }
    return c;
}

std::string message_bytes(const folder_facts& folder, std::size_t i) {
    return quorlin_test::message_bytes(folder.bytes, folder.messages[i].at);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Runs e and then d on the folder, saved as `folder_name` beside the files
// in `kept`, with `arguments` after the folder; `listed` are the names in
// the list file, where it is one of them.
void check_call(const folder_facts& folder, const std::string& folder_name,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& listed = {},
                const std::vector<std::string>& kept = {}) {
    // An argument "@FILE" stands for the names in FILE. A listed name can
    // begin with "@" (a sender part can): given bare it names a file that is
    // not there, and the call fails before it reads the folder.
    std::vector<std::string> names;
    bool unreadable_list = false;
    for (const std::string& argument : arguments) {
        std::string_view cut = std::string_view(argument).substr(0, argument_limit);
        if (cut.size() < 2 || cut[0] != '@') {
            names.push_back(argument);
        } else if (cut.substr(1) == list_file) {
            names.insert(names.end(), listed.begin(), listed.end());
        } else {
            unreadable_list = true;
        }
    }
    std::vector<std::string> present = kept;
    present.push_back(folder_name);
    remove_all_but(kept);
    put_file(folder_name.c_str(), folder.bytes);
    std::vector<std::string> words = {"", folder_name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto untouched = [&]() {
        return get_file(folder_name.c_str()) == folder.bytes &&
               scratch_entries() == sorted(present);
    };

    // A failed property names the call, so that a replay shows which one.
    auto check = [&words](bool holds, const char* property) {
        if (!holds) {
            std::string call = "quorlin";
            for (const std::string& word : words) {
                call += " '" + word + "'";
            }
            std::fprintf(stderr, "in the call %s\n", call.c_str());
        }
        expect(holds, property);
    };

    words[0] = "e";
    call_model e_model = model_call(folder, names, true, folder_name);
    captured_run e = run_captured(words);
    if (e_model.refused || unreadable_list) {
        check(e.status == 1, "a call with a name that selects nothing fails");
        check(unreadable_list || e.out.empty() != e_model.lacks_number,
              "a refused call prints the usage text when, and only when, a name has no number");
        check(untouched(), "a refused extraction creates and changes nothing");
    } else {
        check(e.status == 0 && e.out.empty(), "names that all select messages extract");
        std::vector<std::string> expected_entries = present;
        for (const auto& [output, message] : e_model.outputs) {
            std::string expected = message_bytes(folder, message);
            if (expected.back() != '\n') {
                expected += '\n';
            }
            check(get_file(output.c_str()) == expected,
                  "extraction gives each message, ended once, in its own file");
            expected_entries.push_back(output);
        }
        check(get_file(folder_name.c_str()) == folder.bytes, "extraction leaves the folder alone");
        check(scratch_entries() == sorted(expected_entries),
              "extraction creates the named files and nothing else");
        remove_all_but(present);
    }

    words[0] = "d";
    call_model d_model = model_call(folder, names, false, folder_name);
    captured_run d = run_captured(words);
    if (d_model.refused || unreadable_list) {
        check(d.status == 1, "a call with a name that selects nothing fails");
        check(unreadable_list || d.out.empty() != d_model.lacks_number,
              "a refused call prints the usage text when, and only when, a name has no number");
        check(untouched(), "a refused deletion leaves the folder alone");
    } else {
        check(d.status == 0 && d.out.empty(), "names that all select messages delete");
        std::vector<quorlin_test::numbered_message> gone;
        for (std::size_t i = 0; i < folder.messages.size(); ++i) {
            if (d_model.removed[i]) {
                gone.push_back(folder.messages[i].at);
            }
        }
        check(get_file(folder_name.c_str()) == quorlin_test::without(folder.bytes, gone),
              "deletion removes exactly the selected messages, each once");
        check(scratch_entries() == sorted(present), "deletion leaves no journal or lock");
    }
}

void check_one_name(const folder_facts& folder, const std::string& name) {
    check_call(folder, folder_file, {name});
}

// Names the listing gives messages a and b (which differ where the folder
// holds two or more). Each call runs e and d and reads the folder twice, so
// an input tries the name as listed and, as `turn` says, one of the others:
// over many inputs each is tried often, and an input stays cheap.
void check_listed_names(const folder_facts& folder, std::size_t a, std::size_t b,
                        const std::string& input_name, std::uint32_t turn) {
    const listed_message& ma = folder.messages[a];
    const listed_message& mb = folder.messages[b];
    auto select = [&](const std::string& name) {
        return select_by_rule(folder, std::string_view(name).substr(0, argument_limit));
    };

    check_one_name(folder, bare_name(ma));

    // With its sender part the listed name is checked whole.
    std::string full = listed_name(ma);
    selection by_full = select(full);
    expect(!by_full.refused && by_full.picks.size() == 1 && by_full.picks[0].message == a,
           "model: a listed name selects its message alone");
    std::string wrong = (sender_part(ma) == "x" ? "y/" : "x/") + last_component(ma);
    expect(select(wrong).refused, "model: a listed name with another sender part selects nothing");
    std::string_view sender = sender_part(ma);
    std::string sender_folder = std::string(sender) + "/";
    expect(sender.empty() || !select(sender_folder).picks.empty(),
           "model: a listed sender part has entries");
    // Several names in one call, one message twice.
    std::vector<std::string> several = {full, bare_name(mb), bare_name(ma)};

    switch (turn % 6) {
        case 0:
            check_one_name(folder, full);
            break;
        case 1:
            check_one_name(folder, wrong);
            break;
        case 2:
            check_call(folder, folder_file, several);
            break;
        case 3: {
            // The same from a list file, whose lines end in LF or CR LF and
            // may be empty; now and then with the input's name as well.
            std::string list =
                "\n" + full + "\r\n\r\n" + bare_name(mb) + "\n\n" + bare_name(ma) + "\r\n";
            if (turn / 6 % 2 == 0 && !input_name.empty()) {
                list += input_name + "\r\n";
                several.push_back(input_name);
            }
            put_file(list_file, list);
            check_call(folder, folder_file, {std::string("@") + list_file}, several, {list_file});
            break;
        }
        case 4:
            check_one_name(folder, sender.empty() ? full : sender_folder);
            break;
        default: {
            // A name whose file would be the folder: the folder called by
            // the message's number.
            std::string number = std::to_string(ma.at.number);
            check_call(folder, number, {number});
            break;
        }
    }
}

// Hash of the input's name and size: which of the listed names it tries.
std::uint32_t input_turn(std::string_view name, std::size_t size) {
    std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(size);
    for (char c : name) {
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return state;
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
    folder.messages = list_messages(c.folder);

    check_one_name(folder, c.name);

    // Messages chosen by the input.
    std::size_t n = folder.messages.size();
    if (n != 0) {
        std::size_t a = size % n;
        std::size_t b = n == 1 ? a : (a + 1 + size / n % (n - 1)) % n;
        check_listed_names(folder, a, b, c.name, input_turn(c.name, size));
    }
    return 0;
}
