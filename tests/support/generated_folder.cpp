#include "generated_folder.h"

#include <random>

#include "block_source.h"
#include "folder_model.h"

namespace quorlin_test {

std::size_t tool_window_size() {
    return quorlin::block_source::window_size;
}

namespace {

// None of these is a keyword, even uppercased, so body lines and the
// pieces of long lines never start or end a message.
constexpr const char* words[] = {"lorem",      "ipsum", "dolor", "sit",    "amet", "consectetur",
                                 "adipiscing", "elit",  "sed",   "tempor", "> re", "--"};

// A text line (no line end inside) and its line end.
void add_line(std::string& bytes, const std::string& text, bool crlf) {
    bytes += text;
    bytes += crlf ? "\r\n" : "\n";
}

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
    std::mt19937 random(seed);
    for (std::size_t i = 0; folder.bytes.size() < min_bytes; ++i) {
        bool crlf = i % 7 == 3;
        std::string n = std::to_string(i);
        add_line(folder.bytes, "From sender" + n + "@example.org Mon Mar 15 09:15:02 2004", crlf);
        add_line(folder.bytes, "Received: from relay.example.net by mx.example.org", crlf);
        add_line(folder.bytes, "From: Sender " + n + " <sender" + n + "@example.org>", crlf);
        add_line(folder.bytes, "To: list@example.org", crlf);
        add_line(folder.bytes, "Subject: Message " + n + " of the folder", crlf);
        add_line(folder.bytes, "", crlf);
        std::size_t body = 3 + random() % 120;
        for (std::size_t j = 0; j < body; ++j) {
            std::size_t pick = random() % 50;
            if (pick == 0 && !crlf) {
                add_line(folder.bytes, body_line(random, 1500), false);
            } else if (pick < 6) {
                add_line(folder.bytes, "", crlf);
            } else {
                add_line(folder.bytes, body_line(random, random() % 100), crlf);
            }
        }
        add_line(folder.bytes, "", crlf);
    }
    // Numbered by the folder model, as the listing numbers them; the words
    // above keep message i the i-th written.
    folder.messages = numbered_messages(folder.bytes);
    return folder;
}

}  // namespace quorlin_test
