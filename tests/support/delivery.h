// Appending to a folder as a mail delivery agent does: under the folder's
// kernel lock, after checking that the path still names the file it
// locked, with the message written whole and synced.
#pragma once

#include <filesystem>
#include <string>

namespace quorlin_test {

bool deliver_as_agent(const std::filesystem::path& folder, const std::string& text);

}  // namespace quorlin_test
