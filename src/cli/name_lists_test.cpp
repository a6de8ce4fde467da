#include "name_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

struct list_case {
    std::string text;
    std::vector<std::string> names;
};

TEST(NameLists, OneNameALine) {
    const std::vector<list_case> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\n\na\n\r\n\nb\n\n", {"a", "b"}},
        {"\xEF\xBB\xBF"
         "a\r\n",
         {"a"}},
        {"a\xEF\xBB\xBF\n", {"a\xEF\xBB\xBF"}},  // a mark is skipped only at the start
        {"a\rb\n", {"a\rb"}},                    // a lone CR is part of the name
        {"a\r", {"a\r"}},
        {" \n\t\n", {" ", "\t"}},
        {"Ann/1!Hi.eml\nAnn\n", {"Ann/1!Hi.eml", "Ann"}},
        {"", {}},
        {"\r\n\n", {}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names_in_list(c.text), c.names);
    }
}

}  // namespace
}  // namespace quorlin
