#include "usage.h"

#include <string_view>

#include "console.h"

namespace quorlin {

namespace {

// Kept as is, layout, tabs and "v 1.0 beta" included: users and scripts know
// this text. The package's version (1.0~beta) is the same release.
constexpr std::string_view usage_text =
    "Quorlin\n"
    "~~~~~~~\n"
    "v 1.0 beta\n"
    "\n"
    "Usage:\n"
    "\n"
    "\tList files in archive:     quorlin l <archive_name>\n"
    "\tExtract file from archive: quorlin e <archive_name> <file_name>\n"
    "\tDelete file from archive:  quorlin d <archive_name> <file_name>\n"
    "\tAdd file to archive:       quorlin a <archive_name> <file_name>\n";

}  // namespace

void print_usage() {
    os_write_stdout(usage_text);
}

}  // namespace quorlin
