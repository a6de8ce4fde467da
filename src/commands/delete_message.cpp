// The d command: removes the named messages from the folder, in the
// folder's own file, under the locks that delivery agents take: mail they
// append meanwhile waits for the locks and then lands in the folder.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "command_steps.h"
#include "commands.h"
#include "folder_access.h"
#include "named_entries.h"
#include "progress.h"
#include "rewrite_in_place.h"
#include "temp_files.h"

namespace quorlin {

namespace {

// The chosen messages as ranges of the folder, in order, each once; ranges
// that touch are one.
std::vector<byte_range> removed_ranges(const std::vector<chosen_message>& chosen) {
    std::vector<byte_range> ranges;
    ranges.reserve(chosen.size());
    for (const chosen_message& message : chosen) {
        ranges.push_back({message.span.start, message.span.end});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const byte_range& a, const byte_range& b) { return a.start < b.start; });
    std::vector<byte_range> merged;
    for (const byte_range& range : ranges) {
        if (range.end <= range.start) {
            continue;
        }
        if (!merged.empty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

}  // namespace

command_outcome delete_message(const std::string& folder_path,
                               const std::vector<std::string>& entries) {
    locked_folder folder;
    if (command_result failed = open_folder(folder_path, folder_mode::update, folder)) {
        return {*failed};
    }
    // Copies of the folder that deletions of earlier versions were writing
    // when they were killed.
    os_remove_stale_temps(folder.target.c_str());
    progress_line progress(folder_path);
    progress.tick_with([&folder] { folder.keep_alive(); });
    const selection_plan plan = plan_selection(entries);
    found_entries found;
    if (command_result failed =
            scan_for_plan(folder.fd.get(), folder_path, plan, false, progress, found)) {
        return {*failed};
    }
    selection settled = settle_names(plan, found, folder_path, nullptr);
    if (!settled.refusals.empty()) {
        return settled.refusals;
    }
    std::vector<byte_range> removed = removed_ranges(settled.chosen);
    std::uint64_t size = 0;
    if (!os_size(folder.fd.get(), size)) {
        return {failure_of(folder_path, errno)};
    }
    if (removed.empty()) {
        return {};
    }
    if (removed.back().end > size) {
        return {command_failure{folder_path, "folder shrank while being read"}};
    }
    if (command_result failed = remove_in_place(folder_path, folder, size, removed, progress)) {
        return {*failed};
    }
    return {};
}

}  // namespace quorlin
