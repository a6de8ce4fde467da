#include "plain_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quorlin {
namespace {

TEST(HeaderField, IsANameOfPrintableBytesAndAColon) {
    EXPECT_TRUE(is_header_field("From: a\n"));
    EXPECT_TRUE(is_header_field("X-Mozilla-Status:0001\r\n"));
    EXPECT_TRUE(is_header_field("a:"));
    EXPECT_FALSE(is_header_field(":a\n"));
    EXPECT_FALSE(is_header_field("From a Mon Mar 15 09:15:02 2004\n"));
    EXPECT_FALSE(is_header_field(" From: a\n"));
    EXPECT_FALSE(is_header_field("From : a\n"));
    EXPECT_FALSE(
        is_header_field("\xEF\xBB\xBF"
                        "From: a\n"));
    EXPECT_FALSE(is_header_field("From\n"));
    EXPECT_FALSE(is_header_field(""));
}

// The address inside "<...>" where it is outside quotes and comments, else
// the first word that holds "@", else MAILER-DAEMON; an address with white
// space or control bytes, or longer than 254 bytes, counts as none.
TEST(SeparatorAddress, TheBracketedAddressThenAWordWithAnAt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ann Lee <ann@example.org>", "ann@example.org"},
        {" Ann Lee\t< ann@example.org >", "ann@example.org"},
        {"ann@example.org", "ann@example.org"},
        {"ann@example.org (Ann Lee)", "ann@example.org"},
        {"Ann\tLee  ann@x.org\tmore@y.org", "ann@x.org"},
        {"\"Lee, <Ann>\" <ann@x.org>", "ann@x.org"},
        {"(see <c@x.org>) <a@x.org>", "a@x.org"},
        {"Ann Lee", "MAILER-DAEMON"},
        {"Ann <>", "MAILER-DAEMON"},
        {"Ann <" + std::string(250, 'a') + "@x.org>", "MAILER-DAEMON"},
        {"<" + std::string(248, 'a') + "@x.org>", std::string(248, 'a') + "@x.org"},
        {"", "MAILER-DAEMON"},
    };
    for (const auto& [sender, address] : cases) {
        EXPECT_EQ(separator_address(sender), address) << sender;
    }
}

// A message file's header section as read_plain_message gathers it: the
// last From: field after its name, the first Date: field, both unfolded.
TEST(PlainMessage, TheHeaderSectionGivesTheSeparatorLine) {
    struct message_case {
        std::string bytes;
        std::string sender;
        std::string date;
        std::string separator;  // dated 0 where the message gives no date
    };
    const std::vector<message_case> cases = {
        {"From: Ann Lee\r\n <ann@x.org>\r\nSubject: Hi\r\nDate: Tue, 3 Mar 2020\r\n"
         " 10:00:00 +0200\r\n\r\nDate: Wed, 4 Mar 2020 10:00:00\r\n",
         " Ann Lee <ann@x.org>", "Date: Tue, 3 Mar 2020 10:00:00 +0200",
         "From ann@x.org Tue Mar  3 10:00:00 2020\r\n"},
        {"Subject: x\nFrom:\tBen <ben@y.org>\nFrom: Cy <cy@z.org>\nX-Date: 1 Jan 2001 00:00\n\n",
         " Cy <cy@z.org>", "", "From cy@z.org Thu Jan  1 00:00:00 1970\n"},
        {"Subject: x\nFROM: \t\n Ann (no address)\ndate:  9 Feb 49 22:02\n", " \t Ann (no address)",
         "date:  9 Feb 49 22:02", "From MAILER-DAEMON Tue Feb  9 22:02:00 2049\n"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
        ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), file.get()), c.bytes.size());
        std::fflush(file.get());
        ::lseek(fileno(file.get()), 0, SEEK_SET);
        plain_message message;
        ASSERT_EQ(read_plain_message(fileno(file.get()), "message", message), std::nullopt);
        EXPECT_TRUE(message.found);
        EXPECT_EQ(message.sender, c.sender);
        EXPECT_EQ(message.date, c.date);
        EXPECT_EQ(separator_line_for(message, 0), c.separator);
    }
}

}  // namespace
}  // namespace quorlin
