#include "named_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

struct plan_case {
    std::vector<std::string> names;
    // Each distinct name's form, number (-1: none) and output.
    std::vector<std::tuple<name_form, long long, std::string>> readings;
    std::vector<std::uint32_t> numbers;
    std::vector<std::string_view> folders;
};

// What a call's names ask of the pass over the folder, worked out from the
// rules of names: a "/" at the end names a sender folder; a "/" before the
// last component makes a listed name, checked whole; "N!SUBJECT.eml" is
// checked by its subject; any other name is a number, and where it has no
// "/" it may also be a sender folder.
TEST(SelectionPlan, FromTheNamesAlone) {
    using enum name_form;
    const std::vector<plan_case> cases = {
        {{"12!hi.eml"}, {{listed_last, 12, "12!hi.eml"}}, {12}, {}},
        {{"Ann/12!hi.eml"}, {{listed_path, 12, "12!hi.eml"}}, {12}, {}},
        {{"12"}, {{number_only, 12, "12"}}, {12}, {"12"}},
        {{"12!notes.txt"}, {{number_only, 12, "12!notes.txt"}}, {12}, {"12!notes.txt"}},
        {{"Ann/"}, {{folder, -1, ""}}, {}, {"Ann"}},
        {{"Ann"}, {{number_only, -1, "Ann"}}, {}, {"Ann"}},
        {{"Ann/notes.txt"}, {{listed_path, -1, "notes.txt"}}, {}, {}},
        {{"a/b/7!x.eml"}, {{listed_path, 7, "7!x.eml"}}, {7}, {}},
        {{""}, {{number_only, -1, ""}}, {}, {}},
        // "%lu" reading: white space and a sign, modulo 2^32.
        {{" -1!x.eml"}, {{listed_last, 4294967295LL, " -1!x.eml"}}, {4294967295U}, {}},
        // Each name once, in the order first given; numbers and folders
        // sorted, each once.
        {{"5", "3!x.eml", "5", "Ann/3!y.eml"},
         {{number_only, 5, "5"}, {listed_last, 3, "3!x.eml"}, {listed_path, 3, "3!y.eml"}},
         {3, 5},
         {"5"}},
        {{"Bob/", "Ann/", "Bob/", "Ann"},
         {{folder, -1, ""}, {folder, -1, ""}, {number_only, -1, "Ann"}},
         {},
         {"Ann", "Bob"}},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.names.front());
        const selection_plan plan = plan_selection(c.names);
        ASSERT_EQ(plan.names.size(), c.readings.size());
        for (std::size_t i = 0; i < plan.names.size(); ++i) {
            const auto& [form, number, output] = c.readings[i];
            EXPECT_EQ(plan.names[i].form, form) << i;
            EXPECT_EQ(plan.names[i].has_number, number >= 0) << i;
            if (number >= 0) {
                EXPECT_EQ(plan.names[i].number, static_cast<std::uint32_t>(number)) << i;
            }
            EXPECT_EQ(plan.names[i].output, output) << i;
        }
        EXPECT_EQ(plan.numbers, c.numbers);
        EXPECT_EQ(plan.folders, c.folders);
    }
}

message_span span_of(std::uint64_t start, std::uint64_t end) {
    message_span span;
    span.start = start;
    span.end = end;
    return span;
}

struct settle_case {
    const char* what;
    std::vector<std::string> names;
    found_entries found;
    std::vector<std::pair<std::uint64_t, std::string>> chosen;  // start, output
    std::vector<std::pair<std::string, std::string>> refusals;  // file, reason
};

// Names settled against what a pass found, with no folder read: each
// refusal's text as the user reads it.
TEST(SettleNames, ChoosesOrRefusesEachName) {
    const std::string folder = "f.mbox";
    found_entries at_3;
    at_3.at_numbers.push_back({3, span_of(100, 200), "Bob/3!hi", 0});
    found_entries under_ann;
    under_ann.under_folders.push_back({"Ann", span_of(300, 400), "9!b.eml", 0});
    under_ann.under_folders.push_back({"Ann", span_of(0, 100), "1!a.eml", 0});
    const std::vector<settle_case> cases = {
        {"the listed name", {"Bob/3!hi.eml"}, at_3, {{100, "3!hi.eml"}}, {}},
        {"its last component", {"3!hi.eml"}, at_3, {{100, "3!hi.eml"}}, {}},
        {"the number alone", {"3"}, at_3, {{100, "3"}}, {}},
        {"another message now at the number",
         {"Ann/3!hi.eml"},
         at_3,
         {},
         {{"Ann/3!hi.eml", "line 3 now starts Bob/3!hi.eml; list the folder again"}}},
        {"another subject now at the number",
         {"3!bye.eml"},
         at_3,
         {},
         {{"3!bye.eml", "line 3 now starts Bob/3!hi.eml; list the folder again"}}},
        {"no message at the number", {"7"}, {}, {}, {{"f.mbox", "no message starts at line 7"}}},
        {"an empty sender folder", {"Cy/"}, {}, {}, {{"f.mbox", "no entry under Cy/"}}},
        {"no number and no folder",
         {"Cy"},
         {},
         {},
         {{"Cy", "name does not begin with a message number"}}},
        // In folder order, each message and output once.
        {"a sender folder", {"Ann/", "Ann"}, under_ann, {{0, "1!a.eml"}, {300, "9!b.eml"}}, {}},
        {"one message into two files",
         {"3", "3!hi.eml", "Bob/3!hi.eml"},
         at_3,
         {{100, "3"}, {100, "3!hi.eml"}},
         {}},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.what);
        const selection_plan plan = plan_selection(c.names);
        found_entries found = c.found;
        // As the pass leaves them: grouped by folder.
        std::stable_sort(found.under_folders.begin(), found.under_folders.end(),
                         [](const auto& a, const auto& b) { return a.folder < b.folder; });
        const selection result = settle_names(plan, found, folder, nullptr);
        std::vector<std::pair<std::uint64_t, std::string>> chosen;
        for (const chosen_message& m : result.chosen) {
            chosen.emplace_back(m.span.start, m.output);
        }
        std::vector<std::pair<std::string, std::string>> refusals;
        for (const command_failure& f : result.refusals) {
            refusals.emplace_back(f.file, f.reason);
        }
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(refusals, c.refusals);
    }
}

}  // namespace
}  // namespace quorlin
