// Which messages the names given to e and d stand for, worked out on one
// reading of the folder before anything is written.
//
// A name is one of:
// - a listed name with its sender part, "SENDER/N!SUBJECT.eml": it must be
//   exactly what the listing now prints for the message at line N;
// - a name without a sender part, as before: "N!SUBJECT.eml" must carry
//   the subject part now listed at line N; any other name ("N",
//   "N!notes.txt") selects line N by its number alone;
// - a sender folder, "SENDER/" or "SENDER": every message listed under it.
//   A name without "/" that is not of the listed shape names the folder
//   when a listed entry has that sender part, and only otherwise a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "message_selection.h"
#include "progress.h"

namespace quorlin {

struct chosen_message {
    message_span span;
    // The file e writes the message into: the name's last component, or
    // for a sender folder the entry's.
    std::string output;
    // The message's date in seconds since 1970 UTC, as its file is dated
    // (e only).
    std::int64_t modified = 0;
};

// Told of each chosen message once, in folder order. Where it can, it is
// told while the folder is still being read, before every name has been
// checked: what it did must be undone if refusals follow.
using chosen_sink = std::function<void(const message_span&)>;

// Reads the folder once and finds what `names` stand for. `chosen` gets the
// messages in folder order, one per message and output file; `refusals`
// one failure per name that stands for nothing (a name given twice counts
// once), in the order of the names. Where `folder_id` is given (for e),
// a name whose output file is the folder itself is refused too, and each
// message's date is read. The
// result is the failure to read the folder, if any.
command_result choose_messages(int folder, const std::string& folder_path,
                               const std::vector<std::string>& names,
                               const file_identity* folder_id, progress_line& progress,
                               std::vector<chosen_message>& chosen, command_failures& refusals,
                               const chosen_sink& sink = nullptr);

}  // namespace quorlin
