/*
 * Turns the text of an "@FILE" list into names, and reads that file whole; the dispatcher reads
 * with read_list_file, then splits with names_in_list.
 */
#include "name_lists.h"

#include <array>

#include "files.h"
#include "folder_access.h"

namespace quorlin {

std::vector<std::string> names_in_list(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    std::vector<std::string> names;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Without an LF the rest is the last line, so a final name needs no line end.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        // A CR is dropped only before an LF, so a last line "a\r" stays "a\r".
        if (lf != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            names.emplace_back(line);
        }
    }
    return names;
}

bool read_list_file(const std::string& path, std::string& text, bool& opened) {
    unique_fd fd(os_open(path.c_str(), file_access::read_only));
    // Set before reading, so a failed read reports opened as true, which the caller tells apart
    // from a failed open.
    opened = fd.valid();
    if (!opened) {
        return false;
    }
    text.clear();
    std::array<char, 1 << 14> buffer;
    for (;;) {
        long n = os_read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace quorlin
