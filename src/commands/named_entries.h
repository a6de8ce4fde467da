// Which messages the names given to e and d stand for, in three steps that
// each do one thing: the names become a plan (no file is read), one pass
// over the folder finds what the plan asks for, and the findings settle
// every name. Nothing is written before the last step is done.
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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "files.h"
#include "message_selection.h"
#include "progress.h"

namespace quorlin {

enum class name_form {
    listed_path,  // with its sender part: the whole name is checked
    listed_last,  // "N!SUBJECT.eml": its subject part is checked
    number_only,  // any other name without "/": its number alone
    folder,       // "SENDER/"
};

// One name as read, its parts pointing into the name.
struct name_reading {
    std::string_view text;
    name_form form = name_form::number_only;
    bool has_number = false;
    std::uint32_t number = 0;
    std::string_view output;  // e's file, for a name of one message
    std::string_view folder;  // the sender folder it names, or may name
};

name_reading read_name(std::string_view text);

// What one pass over the folder must find for a call's names. It points
// into the names, which must outlive it.
struct selection_plan {
    std::vector<name_reading> names;        // each once, in the order first given
    std::vector<std::uint32_t> numbers;     // the lines to look at: ascending, each once
    std::vector<std::string_view> folders;  // the sender folders to gather: sorted, each once
};

selection_plan plan_selection(const std::vector<std::string>& names);

// A message at one of the plan's numbers, named as the listing names it now.
struct numbered_entry {
    std::uint32_t number = 0;
    message_span span;
    std::string name;  // without ".eml"
    std::int64_t modified = 0;
};

// A message listed under one of the plan's sender folders.
struct folder_entry {
    std::string_view folder;
    message_span span;
    std::string last_component;  // with ".eml", cut as names are
    std::int64_t modified = 0;
};

// What the pass found: every message at the plan's numbers (ascending), and
// every message under its folders (grouped by folder, in folder order
// within each).
struct found_entries {
    std::vector<numbered_entry> at_numbers;
    std::vector<folder_entry> under_folders;
};

// Reads the folder once, from its start, for what `plan` asks; with
// `dates_wanted` (e) each message's date too. A plan with sender folders
// reads the whole folder, any other only up to its last number. The result
// is the failure to read the folder, if any.
command_result scan_for_plan(int folder, const std::string& folder_path, const selection_plan& plan,
                             bool dates_wanted, progress_line& progress, found_entries& found);

struct chosen_message {
    message_span span;
    // The file e writes the message into: the name's last component, or
    // for a sender folder the entry's.
    std::string output;
    // The message's date in seconds since 1970 UTC, as its file is dated
    // (e only).
    std::int64_t modified = 0;
};

struct selection {
    // In folder order, one per message and output file.
    std::vector<chosen_message> chosen;
    // One per name that stands for nothing, in the order of the names.
    command_failures refusals;
};

// Settles every name of the plan against what was found. Where
// `folder_id` is given (e), a name whose output file is the folder itself
// is refused too.
selection settle_names(const selection_plan& plan, const found_entries& found,
                       const std::string& folder_path, const file_identity* folder_id);

}  // namespace quorlin
