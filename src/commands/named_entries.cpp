#include "named_entries.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string_view>

#include "command_steps.h"
#include "entry_name.h"
#include "line_scanner.h"

namespace quorlin {

namespace {

enum class name_form {
    listed_path,  // with its sender part: the whole name is checked
    listed_last,  // "N!SUBJECT.eml": its subject part is checked
    number_only,  // any other name without "/": its number alone
    folder,       // "SENDER/"
};

struct name_reading {
    std::string_view text;
    name_form form = name_form::number_only;
    bool has_number = false;
    std::uint32_t number = 0;
    std::string_view output;  // e's file, for a name of one message
    std::string_view folder;  // the sender folder it names, or may name
};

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

// A message at a wanted number, as the listing names it now.
struct found_entry {
    std::uint32_t number;
    message_span span;
    std::string name;  // without ".eml"
};

// A message listed under one of the sender folders asked for.
struct folder_entry {
    std::string_view folder;
    message_span span;
    std::string last_component;  // with ".eml", cut as names are
};

// Keeps, from one pass over the folder, the messages at the wanted numbers
// and those under the sender folders (`folders` sorted).
class entry_collector {
  public:
    explicit entry_collector(const std::vector<std::string_view>& folders) : folders_(folders) {}

    void header(line_kind kind, std::string_view line, std::uint32_t number) {
        if (kind == line_kind::separator) {
            start_entry(entry_, line, number);
        } else {
            take_header_line(entry_, kind, line, number);
        }
    }
    void found(std::uint32_t number, const message_span& span, std::uint32_t, bool wanted) {
        std::string_view sender = entry_.sender.view();
        bool under_folder =
            !sender.empty() && std::binary_search(folders_.begin(), folders_.end(), sender);
        if (!wanted && !under_folder) {
            return;
        }
        name_text name;
        entry_name(entry_, name);
        if (wanted) {
            at_numbers.push_back({number, span, std::string(name.view())});
        }
        if (under_folder) {
            std::string_view last = name.view().substr(sender.size() + 1);
            std::string file(last);
            file += ".eml";
            file.resize(std::min(file.size(), name_limit));
            auto folder = std::lower_bound(folders_.begin(), folders_.end(), sender);
            under_folders.push_back({*folder, span, std::move(file)});
        }
    }
    void missing(std::uint32_t) {}

    std::vector<found_entry> at_numbers;      // by number
    std::vector<folder_entry> under_folders;  // in folder order

  private:
    const std::vector<std::string_view>& folders_;
    message_entry entry_;
};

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

}  // namespace

command_result choose_messages(int folder, const std::string& folder_path,
                               const std::vector<std::string>& names,
                               const file_identity* folder_id, progress_line& progress,
                               std::vector<chosen_message>& chosen, command_failures& refusals) {
    std::vector<name_reading> readings = distinct_readings(names);
    std::vector<std::uint32_t> numbers;
    std::vector<std::string_view> folders;
    for (const name_reading& r : readings) {
        if (r.has_number) {
            numbers.push_back(r.number);
        }
        if (!r.folder.empty()) {
            folders.push_back(r.folder);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

    std::uint64_t size = 0;
    os_size(folder, size);  // only for the progress line: 0 shows no figures
    progress.begin_step("reading", size);
    line_scanner scanner(folder);
    scanner.report_progress_to(&progress);
    entry_collector collector(folders);
    // A sender folder may hold any message, so with one the whole folder is
    // read; otherwise only up to the last number.
    if (!select_messages(scanner, message_choice{numbers, !folders.empty()}, collector)) {
        return failure_of(folder_path, scanner.error());
    }

    // Writing into the folder itself would empty it before it is read.
    auto is_folder_itself = [folder_id](const std::string& output) {
        file_identity id;
        return folder_id != nullptr && os_path_identity(output.c_str(), id) && id == *folder_id;
    };
    // The messages under each folder, in folder order.
    std::vector<folder_entry>& under = collector.under_folders;
    std::stable_sort(under.begin(), under.end(), [](const folder_entry& a, const folder_entry& b) {
        return a.folder < b.folder;
    });
    for (const name_reading& r : readings) {
        const std::string text(r.text);
        auto [first, last] = std::equal_range(
            under.begin(), under.end(), folder_entry{r.folder, {}, {}},
            [](const folder_entry& a, const folder_entry& b) { return a.folder < b.folder; });
        if (r.folder.empty()) {
            first = last;
        }
        if (r.form == name_form::folder && first == last) {
            refusals.push_back({folder_path, "no entry under " + text});
            continue;
        }
        if (first != last) {
            for (auto e = first; e != last; ++e) {
                if (is_folder_itself(e->last_component)) {
                    refusals.push_back({e->last_component, "is the folder itself"});
                    break;
                }
                chosen.push_back({e->span, e->last_component});
            }
            continue;
        }
        if (!r.has_number) {
            refusals.push_back({text, "name does not begin with a message number", true});
            continue;
        }
        const std::string output(r.output);
        if (is_folder_itself(output)) {
            refusals.push_back({text, "is the folder itself"});
            continue;
        }
        auto found =
            std::lower_bound(collector.at_numbers.begin(), collector.at_numbers.end(), r.number,
                             [](const found_entry& e, std::uint32_t n) { return e.number < n; });
        if (found == collector.at_numbers.end() || found->number != r.number) {
            refusals.push_back(
                {folder_path, "no message starts at line " + std::to_string(r.number)});
            continue;
        }
        // A listed name was right when it was listed; after a deletion the
        // same number can start another message, which must not be taken
        // instead.
        if ((r.form == name_form::listed_path && !is_listed_name(r.text, found->name)) ||
            (r.form == name_form::listed_last && !names_entry(r.text, found->name))) {
            refusals.push_back({text, "line " + std::to_string(r.number) + " now starts " +
                                          found->name + ".eml; list the folder again"});
            continue;
        }
        chosen.push_back({found->span, output});
    }

    std::sort(chosen.begin(), chosen.end(), [](const chosen_message& a, const chosen_message& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.output < b.output;
    });
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const chosen_message& a, const chosen_message& b) {
                                 return a.span.start == b.span.start && a.output == b.output;
                             }),
                 chosen.end());
    return std::nullopt;
}

}  // namespace quorlin
