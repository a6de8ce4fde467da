#include "named_entries.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "command_steps.h"
#include "entry_name.h"
#include "line_scanner.h"
#include "mail_date.h"
#include "name_cleaning.h"

namespace quorlin {

name_reading read_name(std::string_view text) {
    name_reading r;
    r.text = text;
    if (!text.empty() && is_name_separator(text.back())) {
        r.form = name_form::folder;
        r.folder = text.substr(0, text.size() - 1);
        return r;
    }
    std::size_t last = text.size();
    while (last > 0 && !is_name_separator(text[last - 1])) {
        --last;
    }
    r.output = text.substr(last);
    if (last > 0) {
        r.form = name_form::listed_path;
    } else if (has_entry_shape(text)) {
        r.form = name_form::listed_last;
    } else {
        r.folder = text;  // a file manager gives a selected folder bare
    }
    r.has_number = parse_message_number(r.output, r.number);
    return r;
}

namespace {

// Each name once, in the order first given.
std::vector<name_reading> distinct_readings(const std::vector<std::string>& names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<bool> repeated(names.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        repeated[order[i]] = names[order[i]] == names[order[i - 1]];
    }
    std::vector<name_reading> readings;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!repeated[i]) {
            readings.push_back(read_name(names[i]));
        }
    }
    return readings;
}

// Keeps, from one pass over the folder, the messages at the plan's numbers
// and those under its sender folders.
class entry_collector {
  public:
    entry_collector(const selection_plan& plan, bool dates_wanted, found_entries& found)
        : folders_(plan.folders), dates_wanted_(dates_wanted), found_(found) {}

    void header(line_kind kind, std::string_view line, std::uint32_t number) {
        if (kind == line_kind::separator) {
            start_entry(entry_, number);
            start_message_date(date_, line);
            date_.date_field_due = dates_wanted_;
        } else if (kind == line_kind::date) {
            take_date_line(date_, line);
        } else {
            take_header_line(entry_, kind, line, number);
        }
    }
    void found(std::uint32_t number, const message_span& span, std::uint32_t, bool wanted) {
        if (!wanted && folders_.empty()) {
            return;
        }
        name_text name;
        entry_name(entry_, name);
        if (wanted) {
            found_.at_numbers.push_back({number, span, std::string(name.view()), modified()});
        }
        // The sender folder as the listing shows it: a long sender part is
        // cut there to leave room for the number.
        std::size_t slash = name.view().find('/');
        if (slash == std::string_view::npos) {
            return;
        }
        std::string_view sender = name.view().substr(0, slash);
        auto folder = std::lower_bound(folders_.begin(), folders_.end(), sender);
        if (folder != folders_.end() && *folder == sender) {
            std::string file(name.view().substr(slash + 1));
            file += ".eml";
            file.resize(cut_name(file).size());
            found_.under_folders.push_back({*folder, span, std::move(file), modified()});
        }
    }
    void missing(std::uint32_t) {}
    // A name is made of the separator, sender and subject lines alone, and
    // a date of the Date: line: all lines of note.
    bool other_lines_wanted() const { return false; }

  private:
    std::int64_t modified() const { return dates_wanted_ ? utc_seconds(date_of(date_)) : 0; }

    const std::vector<std::string_view>& folders_;
    bool dates_wanted_;
    found_entries& found_;
    message_entry entry_;
    message_date date_;
};

std::string_view folder_of(const folder_entry& e) {
    return e.folder;
}
std::string_view folder_of(std::string_view folder) {
    return folder;
}

// Sorts the chosen messages into folder order, each message and output
// file once: two names of one message into one file write it once.
void put_in_folder_order(std::vector<chosen_message>& chosen) {
    std::sort(chosen.begin(), chosen.end(), [](const chosen_message& a, const chosen_message& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.output < b.output;
    });
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const chosen_message& a, const chosen_message& b) {
                                 return a.span.start == b.span.start && a.output == b.output;
                             }),
                 chosen.end());
}

// Why a name of one message does not name `found`, the message at its
// number (null where none starts there); empty when it does.
command_result numbered_refusal(const name_reading& r, const numbered_entry* found,
                                const std::string& folder_path) {
    if (found == nullptr) {
        return command_failure{folder_path,
                               "no message starts at line " + std::to_string(r.number)};
    }
    // A listed name was right when it was listed; after a deletion the same
    // number can start another message, which must not be taken instead.
    if ((r.form == name_form::listed_path && !is_listed_name(r.text, found->name)) ||
        (r.form == name_form::listed_last && !names_entry(r.text, found->name))) {
        return command_failure{std::string(r.text), "line " + std::to_string(r.number) +
                                                        " now starts " + found->name +
                                                        ".eml; list the folder again"};
    }
    return std::nullopt;
}

}  // namespace

selection_plan plan_selection(const std::vector<std::string>& names) {
    selection_plan plan;
    plan.names = distinct_readings(names);
    for (const name_reading& r : plan.names) {
        if (r.has_number) {
            plan.numbers.push_back(r.number);
        }
        if (!r.folder.empty()) {
            plan.folders.push_back(r.folder);
        }
    }
    std::sort(plan.numbers.begin(), plan.numbers.end());
    plan.numbers.erase(std::unique(plan.numbers.begin(), plan.numbers.end()), plan.numbers.end());
    std::sort(plan.folders.begin(), plan.folders.end());
    plan.folders.erase(std::unique(plan.folders.begin(), plan.folders.end()), plan.folders.end());
    return plan;
}

command_result scan_for_plan(int folder, const std::string& folder_path, const selection_plan& plan,
                             bool dates_wanted, progress_line& progress, found_entries& found) {
    std::uint64_t size = 0;
    os_size(folder, size);  // only for the progress line: 0 shows no figures
    progress.begin_step("reading", size);
    line_scanner scanner(folder);
    scanner.report_progress_to(progress.callback());
    entry_collector collector(plan, dates_wanted, found);
    // A sender folder may hold any message, so with one the whole folder is
    // read.
    if (!select_messages(scanner, message_choice{plan.numbers, !plan.folders.empty()}, collector)) {
        return failure_of_reading(folder_path, scanner);
    }
    std::stable_sort(
        found.under_folders.begin(), found.under_folders.end(),
        [](const folder_entry& a, const folder_entry& b) { return a.folder < b.folder; });
    return std::nullopt;
}

selection settle_names(const selection_plan& plan, const found_entries& found,
                       const std::string& folder_path, const file_identity* folder_id) {
    selection result;
    // Writing into the folder itself would empty it before it is read.
    auto is_folder_itself = [folder_id](const std::string& output) {
        file_identity id;
        return folder_id != nullptr && os_path_identity(output.c_str(), id) && id == *folder_id;
    };
    const std::vector<folder_entry>& under = found.under_folders;
    for (const name_reading& r : plan.names) {
        const std::string text(r.text);
        auto [first, last] = std::equal_range(
            under.begin(), under.end(), r.folder,
            [](const auto& a, const auto& b) { return folder_of(a) < folder_of(b); });
        if (r.folder.empty()) {
            first = last;
        }
        if (r.form == name_form::folder && first == last) {
            result.refusals.push_back({folder_path, "no entry under " + text});
            continue;
        }
        if (first != last) {
            for (auto e = first; e != last; ++e) {
                if (is_folder_itself(e->last_component)) {
                    result.refusals.push_back({e->last_component, "is the folder itself"});
                    break;
                }
                result.chosen.push_back({e->span, e->last_component, e->modified});
            }
            continue;
        }
        if (!r.has_number) {
            result.refusals.push_back(
                {text, "name does not begin with a message number", failure_kind::call});
            continue;
        }
        const std::string output(r.output);
        if (is_folder_itself(output)) {
            result.refusals.push_back({text, "is the folder itself"});
            continue;
        }
        auto at =
            std::lower_bound(found.at_numbers.begin(), found.at_numbers.end(), r.number,
                             [](const numbered_entry& e, std::uint32_t n) { return e.number < n; });
        const numbered_entry* at_number =
            at != found.at_numbers.end() && at->number == r.number ? &*at : nullptr;
        if (command_result refused = numbered_refusal(r, at_number, folder_path)) {
            result.refusals.push_back(*refused);
            continue;
        }
        result.chosen.push_back({at_number->span, output, at_number->modified});
    }

    put_in_folder_order(result.chosen);
    return result;
}

}  // namespace quorlin
