// A deterministic mail folder of a chosen size, for tests that need many
// blocks of input: plain and CR LF messages, short and empty body lines, and
// now and then a line longer than the scanner's 510-character limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "folder_model.h"

namespace quorlin_test {

struct generated_folder {
    std::string bytes;
    // Where each message is and its number, by the folder model.
    std::vector<numbered_message> messages;

    std::size_t count() const { return messages.size(); }
    std::string message(std::size_t i) const { return message_bytes(bytes, messages[i]); }
    std::string without(std::size_t i) const { return quorlin_test::without(bytes, {messages[i]}); }
    // The folder without the messages `picked` (ascending, each once).
    std::string without(const std::vector<std::size_t>& picked) const {
        std::vector<numbered_message> gone;
        for (std::size_t i : picked) {
            gone.push_back(messages[i]);
        }
        return quorlin_test::without(bytes, gone);
    }
    // The sender and subject parts of message i's entry name, as the
    // listing cleans them.
    static std::string sender_part(std::size_t i) {
        std::string n = std::to_string(i);
        return "Sender_" + n + "_(sender" + n + "@example.org)";
    }
    static std::string subject_part(std::size_t i) {
        return "Message_" + std::to_string(i) + "_of_the_folder";
    }
    // The last component of message i's entry name, as e and d take it.
    std::string entry_file_name(std::size_t i) const {
        return std::to_string(messages[i].number) + "!" + subject_part(i) + ".eml";
    }
    // Its whole entry name, as the listing prints it.
    std::string listed_name(std::size_t i) const {
        return sender_part(i) + "/" + entry_file_name(i);
    }
};

// At least min_bytes of messages; the same seed gives the same folder.
generated_folder generate_folder(std::size_t min_bytes, std::uint32_t seed);

// The most of a regular folder the tool maps at once, for tests that need a
// folder across several windows.
std::size_t tool_window_size();

}  // namespace quorlin_test
