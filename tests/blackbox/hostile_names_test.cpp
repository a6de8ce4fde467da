// Names from hostile headers and file-name arguments with odd bytes. A
// listed entry name must never reach outside the entry's own folder, and
// extracting a listed name must create exactly that file, here.
#include <algorithm>
#include <string>
#include <vector>

#include "folder_model.h"
#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

using namespace std::string_literals;

// One case of hostile headers; `what` names it in traces, and the two lines go into the message
// byte for byte, header name included.
struct hostile_header {
    const char* what;
    std::string sender_line;
    std::string subject_line;
};

// Built once, on first call; the "nul hides the rest" lines use the s suffix so the NUL and the
// bytes after it stay in the string.
const std::vector<hostile_header>& hostile_headers() {
    static const std::vector<hostile_header> table = {
        {"parent sender", "From: ..", "Subject: ../../etc/passwd"},
        {"dot sender", "From: .", "Subject: ."},
        {"dot-dot subject", "From: ../..", "Subject: .."},
        {"absolute sender", "From: /etc/passwd", "Subject: /root/.ssh/authorized_keys"},
        {"slashes only", "From: //", "Subject: /"},
        {"tab before dots", "From:\t..", "Subject:\t.."},
        {"leading white space", "  From: ..", " Subject: x"},
        {"windows path", "From: C:\\Windows\\System32", "Subject: a\\b:c*d?e|f<g>\"h"},
        {"empty sender", "From: ", "Subject: ../x"},
        {"header name only", "From:", "Subject:"},
        {"long sender", "From: " + std::string(300, 'A'), "Subject: long sender"},
        {"long dotted sender", "From: " + std::string(400, '.'), "Subject: ../.."},
        {"long subject", "From: x", "Subject: " + std::string(700, '.')},
        {"long both", "From: " + std::string(240, 's'), "Subject: " + std::string(240, 't')},
        {"high bytes", "From: \x80\x81\xfe\xff", "Subject: \xc3\xa9t\xc3\xa9 \xff/\xfe"},
        {"control bytes", "From: tab\there\x01\x1b[31m", "Subject: bell\x07 del\x7f esc\x1b"},
        {"carriage return", "From: a\rb", "Subject: \r../x"},
        {"nul hides the rest", "From: ok\0/../../x"s, "Subject: ok\0/../x"s},
        {"upper-case names", "FROM: ..", "SUBJECT: ../../x"},
    };
    return table;
}

// `bytes` is the messages joined in order, so messages[i] is exactly what extracting the i-th
// listed entry must write.
struct built_folder {
    std::string bytes;
    std::vector<std::string> messages;
};

// One message per hostile header.
built_folder hostile_folder() {
    built_folder folder;
    for (const hostile_header& h : hostile_headers()) {
        // A separator line, the two hostile header lines, an empty line and a body naming the
        // case, so each message is told apart by its body alone.
        std::string message = "From mallory@example.org Mon Mar 15 09:15:02 2004\n" +
                              h.sender_line + "\n" + h.subject_line + "\n\nBody of: " + h.what +
                              "\n";
        folder.messages.push_back(message);
        folder.bytes += message;
    }
    return folder;
}

// Always returns at least one part: empty text gives {""}, and doubled, leading or trailing
// separators give empty parts; "A/1!one.eml" at '/' gives {"A", "1!one.eml"}. When no separator is
// left, end is npos and substr takes the rest.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find(at, begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) {
            return parts;
        }
        begin = end + 1;
    }
}

class HostileNames : public tool_test {};

// Each listed name is checked for its shape, then extracted by its last component; entry i of the
// listing, of the model's numbering and of the table all stand for the same message, since the
// folder holds them in table order.
TEST_F(HostileNames, ListedNamesStayInsideTheirFolderAndExtractHere) {
    built_folder folder = hostile_folder();
    write("mail.box", folder.bytes);
    run_result listing = run({"l", "mail.box"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Names hold no CR, so dropping the console's CRs loses nothing; the
    // parser also checks each name's ".eml" and its one slash at most.
    std::vector<listed_entry> listed = parse_listing(listing.out);
    ASSERT_EQ(listed.size(), folder.messages.size()) << listing.out;
    // Each separator line's number, by the folder model.
    std::vector<numbered_message> numbered = numbered_messages(folder.bytes);
    ASSERT_EQ(numbered.size(), folder.messages.size());

    for (std::size_t i = 0; i < folder.messages.size(); ++i) {
        const std::string& name = listed[i].name;
        SCOPED_TRACE(std::string(hostile_headers()[i].what) + ": " + name);
        EXPECT_NE(name[0], '/');
        for (char c : name) {
            unsigned char b = static_cast<unsigned char>(c);
            // Only printable ASCII without space or backslash may appear in a name.
            EXPECT_TRUE(b > 0x20 && b < 0x80 && c != '\\') << "byte " << int{b};
        }
        std::vector<std::string> components = split(name, '/');
        // At most one slash: a folder component and a file component.
        EXPECT_LE(components.size(), 2u);
        for (const std::string& component : components) {
            // An empty component would come from a leading, trailing or doubled slash.
            EXPECT_NE(component, "");
            EXPECT_NE(component, ".");
            EXPECT_NE(component, "..");
        }
        const std::string& last = listed[i].last_component;
        std::string number = std::to_string(numbered[i].number);
        EXPECT_EQ(last.substr(0, number.size() + 1), number + "!");

        // The argument is cut to 255 characters, and so is the file's name.
        std::vector<std::string> before = entries();
        run_result extracted = run({"e", "mail.box", last});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        // The name extraction must create: the argument cut to its first 255 characters.
        std::string created = last.substr(0, 255);
        std::vector<std::string> after = entries();
        // The old entries plus the new name, sorted, must match what is there now: one file added
        // here, none replaced or written elsewhere.
        before.push_back(created);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(read(created) == folder.messages[i]);
        // Removed so the next case's snapshot matches this one's.
        fs::remove(path(created));
    }
}

// What the tool must do with an odd entry argument; every outcome but selects_second is checked
// alike as a refusal, with status 1 and nothing created.
enum class outcome {
    selects_second,  // the number is 6, where the second message starts
    no_number,       // refused with the usage text
    no_message,      // no message starts at that line: refused
    other_entry,     // a listed name that is not the second message's
};

struct odd_name {
    const char* what;
    std::string name;
    outcome result;
};

// A two-message folder; the second message's separator is line 6.
const std::string two_messages =
    "From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody one\n"
    "From b@x Tue Mar 16 10:00:00 2004\nFrom: B\nSubject: two\n\nbody two\n";
const std::string first_message = two_messages.substr(0, two_messages.find("From b@x"));
const std::string second_message = two_messages.substr(first_message.size());

// Odd bytes, lengths and spacing around the number 6; for instance "6abc.eml" and " \t+6!x" must
// still pick the second message, while "!6" has no number and "4000000000!x" names no message
// start.
const std::vector<odd_name>& odd_names() {
    static const std::vector<odd_name> table = {
        {"control bytes before the number", "\x01\x02!x", outcome::no_number},
        {"control and high bytes after it", "6\x01\x1b\x7f\xff!two.eml", outcome::selects_second},
        {"control and high bytes in a listed name", "6!x\xfe\x01.eml", outcome::other_entry},
        {"only high bytes", "\xff\xfe\xfd", outcome::no_number},
        {"no bang, text after the number", "6abc.eml", outcome::selects_second},
        {"300 characters", "6!" + std::string(298, 'n'), outcome::selects_second},
        {"300 characters ending in .eml, cut before it", "6!" + std::string(294, 'n') + ".eml",
         outcome::selects_second},
        {"300 digits", std::string(300, '9'), outcome::no_message},
        {"white space and sign", " \t+6!x", outcome::selects_second},
        {"bang first", "!6", outcome::no_number},
        {"number past the end", "4000000000!x", outcome::no_message},
        {"newline in name", "6\n!x", outcome::selects_second},
        {"newline in a listed name", "6!two\n.eml", outcome::other_entry},
    };
    return table;
}

// Windows file names hold no control bytes, and are text: the high bytes
// here are not UTF-8, so only this machine's own build is given those.
bool portable(const std::string& name) {
    // True when every byte lies from 0x20 to 0x7e.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
}

class OddArguments : public tool_test {};

TEST_F(OddArguments, ExtractionAndDeletionReadTheNumberAndCheckListedNames) {
    for (const odd_name& odd : odd_names()) {
        // Builds other than this machine's own get only portable names.
        if (!native_tool() && !portable(odd.name)) {
            continue;
        }
        SCOPED_TRACE(odd.what);
        // A selecting extraction must create this file; a refusal must not.
        const std::string created = odd.name.substr(0, 255);
        const bool selects = odd.result == outcome::selects_second;
        write("mail.box", two_messages);

        run_result e = run({"e", "mail.box", odd.name});
        if (selects) {
            EXPECT_EQ(e.status, 0) << e.err;
            EXPECT_TRUE(exists(created));
            EXPECT_EQ(read(created), second_message);
            fs::remove(path(created));
        } else {
            EXPECT_EQ(e.status, 1);
            // Only a missing number brings the usage text on standard output; any refusal writes
            // exactly one line of error.
            EXPECT_EQ(e.out, odd.result == outcome::no_number ? console_text(usage_text) : "");
            EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
            EXPECT_FALSE(exists(created));
        }
        // Whatever the outcome, the folder is the only entry left, the extracted file having been
        // removed.
        EXPECT_EQ(entries(), std::vector<std::string>{"mail.box"});

        // Deletion reads the argument as extraction did: selecting leaves just the first message,
        // refusing leaves the folder as written.
        run_result d = run({"d", "mail.box", odd.name});
        EXPECT_EQ(d.status, selects ? 0 : 1) << d.err;
        EXPECT_EQ(read("mail.box"), selects ? first_message : two_messages);
        EXPECT_EQ(entries(), std::vector<std::string>{"mail.box"});
    }
}

TEST_F(OddArguments, OddMessageAndFolderNamesAreUsedAsGiven) {
    // Each name serves as a message file and, with an "f" before it, as a folder name.
    const std::vector<std::pair<const char*, std::string>> names = {
        {"control bytes", "m\x01\x1b\x7f"},
        {"high bytes", "\xff\xfe\x80 m"},
        {"leading dash", "-m"},
        // The folder's temporary name must still fit beside it.
        {"300 characters", std::string(300, 'm')},
    };
    for (const auto& [what, name] : names) {
        if (!native_tool() && !portable(name)) {
            continue;
        }
        SCOPED_TRACE(what);
        const std::string on_disk = name.substr(0, 255);
        // For the 300-character case the folder name is 301 characters and is cut to 255 on disk
        // as well.
        const std::string folder = "f" + name;  // a different name, same oddness
        const std::string folder_on_disk = folder.substr(0, 255);

        write(on_disk, first_message);
        // Adding to a folder that does not exist yet must leave a file holding exactly the
        // message.
        run_result a = run({"a", folder, name});
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(read(folder_on_disk), first_message);

        run_result l = run({"l", folder});
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(l.out, console_text("A/1!one.eml\n<Mar><15><2004><09:15:02> 2\n"));

        // Deleting the only message leaves the folder an empty file, not a removed one.
        run_result d = run({"d", folder, "1!one.eml"});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(read(folder_on_disk), "");
        // Exactly the message and the folder remain: no temporary file is left beside them.
        std::vector<std::string> expected = {on_disk, folder_on_disk};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(), expected);
        fs::remove(path(on_disk));
        fs::remove(path(folder_on_disk));
    }
}

}  // namespace
}  // namespace quorlin_test
