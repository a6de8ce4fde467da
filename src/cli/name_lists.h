// Names given in a file, "@FILE" on the command line: how a file manager
// hands over a whole selection in one call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The names in `text`, one a line: a line ends at LF or CR LF, an empty
// line holds no name, and a UTF-8 byte order mark at the start is no part
// of the first.
std::vector<std::string> names_in_list(std::string_view text);

// Reads the file at `path` whole into `text`. False with errno on a failure;
// `opened` says whether the file could be opened.
bool read_list_file(const std::string& path, std::string& text, bool& opened);

}  // namespace quorlin
