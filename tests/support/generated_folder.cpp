#include "generated_folder.h"

#include <random>

namespace quorlin_test {

namespace {

// None of these is a keyword, even uppercased, so body lines and the
// pieces of long lines never start or end a message.
constexpr const char* words[] = {"lorem",      "ipsum", "dolor", "sit",    "amet", "consectetur",
                                 "adipiscing", "elit",  "sed",   "tempor", "> re", "--"};

struct folder_writer {
    generated_folder& folder;
    std::uint32_t lines = 0;  // lines so far, counted as the scanner does

    // A text line (no line end inside) and its line end. A line longer than
    // 510 characters is several scanner lines; CR LF lines are kept short so
    // their pair never straddles the limit.
    void line(const std::string& text, bool crlf) {
        folder.bytes += text;
        folder.bytes += crlf ? "\r\n" : "\n";
        lines += crlf ? 1 : static_cast<std::uint32_t>(text.size() / 510 + 1);
    }
};

std::string body_line(std::mt19937& random, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        if (!text.empty()) {
            text += ' ';
        }
        text += words[random() % std::size(words)];
    }
    return text;
}

}  // namespace

generated_folder generate_folder(std::size_t min_bytes, std::uint32_t seed) {
    generated_folder folder;
    folder.bytes.reserve(min_bytes + 4096);
    folder_writer out{folder};
    std::mt19937 random(seed);
    for (std::size_t i = 0; folder.bytes.size() < min_bytes; ++i) {
        bool crlf = i % 7 == 3;
        folder.starts.push_back(folder.bytes.size());
        folder.numbers.push_back(out.lines + 1);
        std::string n = std::to_string(i);
        out.line("From sender" + n + "@example.org Mon Mar 15 09:15:02 2004", crlf);
        out.line("Received: from relay.example.net by mx.example.org", crlf);
        out.line("From: Sender " + n + " <sender" + n + "@example.org>", crlf);
        out.line("To: list@example.org", crlf);
        out.line("Subject: Message " + n + " of the folder", crlf);
        out.line("", crlf);
        std::size_t body = 3 + random() % 120;
        for (std::size_t j = 0; j < body; ++j) {
            std::size_t pick = random() % 50;
            if (pick == 0 && !crlf) {
                out.line(body_line(random, 1500), false);
            } else if (pick < 6) {
                out.line("", crlf);
            } else {
                out.line(body_line(random, random() % 100), crlf);
            }
        }
        out.line("", crlf);
    }
    folder.lines = out.lines;
    return folder;
}

}  // namespace quorlin_test
