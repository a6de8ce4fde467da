/*
 * Simpler rules for lines and separators. line_starts cuts at LF, at CR LF, or after 510
 * characters. message_starts counts any text line that begins with "From " as a separator.
 * separating_line_ends looks only at whether the folder is empty and whether it ends in CR LF.
 */
#include "line_rules.h"

namespace quorlin_test {

std::vector<std::size_t> line_starts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < bytes.size()) {
        starts.push_back(i);
        std::size_t chars = 0;
        // As with the folder model's limit, a line of 510 characters followed by its LF puts that
        // LF in a line of its own.
        while (i < bytes.size() && chars < 510) {
            if (bytes[i] == '\n') {
                ++i;
                break;
            }
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                i += 2;
                break;
            }
            ++chars;
            ++i;
        }
    }
    return starts;
}

std::vector<std::size_t> message_starts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < bytes.size();) {
        // compare clamps its count at the end of the string, so a shorter tail such as "From" does
        // not match.
        if (bytes.compare(at, 5, "From ") == 0) {
            starts.push_back(at);
        }
        std::size_t lf = bytes.find('\n', at);
        // A last line without an LF ends the scan, once it has been checked itself.
        if (lf == std::string::npos) {
            break;
        }
        at = lf + 1;
    }
    return starts;
}

std::string with_separators_quoted(const std::string& bytes) {
    std::string quoted;
    std::size_t copied = 0;
    for (std::size_t at : message_starts(bytes)) {
        quoted.append(bytes, copied, at - copied);
        quoted += '>';
        copied = at;
    }
    quoted.append(bytes, copied, std::string::npos);
    return quoted;
}

std::string separating_line_ends(const std::string& folder, const std::string& platform_end) {
    if (folder.empty()) {
        // An empty folder gets platform_end twice.
        return platform_end + platform_end;
    }
    // The result does not depend on whether the last line is already empty: "a\n" and "a\n\n" both
    // give "\n\n".
    return folder.ends_with("\r\n") ? "\r\n\r\n" : "\n\n";
}

}  // namespace quorlin_test
