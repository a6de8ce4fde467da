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
    std::int64_t modified;
};

// Why a name of one message does not name `found`, the message at its
// number (null where none starts there); empty when it does.
command_result numbered_refusal(const name_reading& r, const found_entry* found,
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

// A message listed under one of the sender folders asked for.
struct folder_entry {
    std::string_view folder;
    message_span span;
    std::string last_component;  // with ".eml", cut as names are
    std::int64_t modified;
};

// Keeps, from one pass over the folder, the messages at the wanted numbers
// and those under the sender folders (`folders` sorted). Without folders,
// each message is settled as soon as it has been read, and handed to
// `sink` while all is right so far.
class entry_collector {
  public:
    entry_collector(const std::vector<std::string_view>& folders,
                    const std::vector<const name_reading*>& by_number,
                    const std::string& folder_path, const chosen_sink& sink, bool dates_wanted)
        : folders_(folders),
          by_number_(by_number),
          folder_path_(folder_path),
          sink_(sink),
          dates_wanted_(dates_wanted) {}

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
            at_numbers.push_back({number, span, std::string(name.view()), modified()});
            settle(number, &at_numbers.back());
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
            file.resize(std::min(file.size(), name_limit));
            under_folders.push_back({*folder, span, std::move(file), modified()});
        }
    }
    void missing(std::uint32_t number) { settle(number, nullptr); }
    // A name is made of the separator, sender and subject lines alone, and
    // a date of the Date: line: all lines of note.
    bool other_lines_wanted() const { return false; }

    std::vector<found_entry> at_numbers;      // by number
    std::vector<folder_entry> under_folders;  // in folder order

  private:
    // Hands the message at `number` on while every name so far is right.
    void settle(std::uint32_t number, const found_entry* found) {
        if (!sink_ || !folders_.empty() || stopped_) {
            return;
        }
        auto [first, last] = std::equal_range(
            by_number_.begin(), by_number_.end(), number,
            [](const auto& a, const auto& b) { return number_of(a) < number_of(b); });
        for (auto r = first; r != last; ++r) {
            if (numbered_refusal(**r, found, folder_path_)) {
                stopped_ = true;
                return;
            }
        }
        sink_(found->span);
    }
    std::int64_t modified() const { return dates_wanted_ ? utc_seconds(date_of(date_)) : 0; }
    static std::uint32_t number_of(const name_reading* r) { return r->number; }
    static std::uint32_t number_of(std::uint32_t n) { return n; }

    const std::vector<std::string_view>& folders_;
    const std::vector<const name_reading*>& by_number_;
    const std::string& folder_path_;
    const chosen_sink& sink_;
    bool dates_wanted_;
    bool stopped_ = false;
    message_entry entry_;
    message_date date_;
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
                               std::vector<chosen_message>& chosen, command_failures& refusals,
                               const chosen_sink& sink) {
    std::vector<name_reading> readings = distinct_readings(names);
    std::vector<std::uint32_t> numbers;
    std::vector<const name_reading*> by_number;
    std::vector<std::string_view> folders;
    bool all_numbered = true;
    for (const name_reading& r : readings) {
        if (r.has_number) {
            numbers.push_back(r.number);
            by_number.push_back(&r);
        } else {
            all_numbered = false;
        }
        if (!r.folder.empty()) {
            folders.push_back(r.folder);
        }
    }
    std::sort(by_number.begin(), by_number.end(),
              [](const name_reading* a, const name_reading* b) { return a->number < b->number; });
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

    std::uint64_t size = 0;
    os_size(folder, size);  // only for the progress line: 0 shows no figures
    progress.begin_step("reading", size);
    line_scanner scanner(folder);
    scanner.report_progress_to(progress.callback());
    // With a name refused already, nothing is handed on while reading.
    const chosen_sink no_sink;
    entry_collector collector(folders, by_number, folder_path, all_numbered ? sink : no_sink,
                              folder_id != nullptr);
    // A sender folder may hold any message, so with one the whole folder is
    // read; otherwise only up to the last number.
    if (!select_messages(scanner, message_choice{numbers, !folders.empty()}, collector)) {
        return failure_of_reading(folder_path, scanner);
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
            under.begin(), under.end(), folder_entry{r.folder, {}, {}, 0},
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
                chosen.push_back({e->span, e->last_component, e->modified});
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
        const found_entry* at_number =
            found != collector.at_numbers.end() && found->number == r.number ? &*found : nullptr;
        if (command_result refused = numbered_refusal(r, at_number, folder_path)) {
            refusals.push_back(*refused);
            continue;
        }
        chosen.push_back({at_number->span, output, at_number->modified});
    }

    std::sort(chosen.begin(), chosen.end(), [](const chosen_message& a, const chosen_message& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.output < b.output;
    });
    chosen.erase(std::unique(chosen.begin(), chosen.end(),
                             [](const chosen_message& a, const chosen_message& b) {
                                 return a.span.start == b.span.start && a.output == b.output;
                             }),
                 chosen.end());
    // With sender folders, nothing is settled before the whole folder is read.
    if (sink && !folders.empty() && refusals.empty()) {
        std::uint64_t next = 0;
        for (const chosen_message& message : chosen) {
            if (message.span.start >= next) {
                sink(message.span);
                next = message.span.end;
            }
        }
    }
    return std::nullopt;
}

}  // namespace quorlin
