// A message that starts past 4 GiB: every offset and count of bytes must
// hold more than 32 bits. The folder is sparse, a first message, a hole of
// NULs and a second message, so that writing it costs almost no disk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "listing.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string first_message =
    "From a@b Mon Jan  1 00:00:00 2024\n"
    "From: A <a@b>\n"
    "Subject: first\n"
    "\n"
    "body\n";  // 69 bytes, lines 1-5

const std::string far_message =
    "From c@d Tue Jan  2 00:00:00 2024\n"
    "From: C <c@d>\n"
    "Subject: second\n"
    "\n"
    "far body\n";

// The LF that ends the hole sits 4 KiB past 2^32; the second message starts
// right after it.
constexpr std::uint64_t hole_end = (std::uint64_t{1} << 32) + 4096;
constexpr std::uint64_t far_start = hole_end + 1;

// Worked out by hand: the hole holds 4294971392 - 69 = 4294971323 NULs. A
// run without LF is cut into lines of 510 characters: 8421512 lines of 510
// (4294971120 bytes), then the last 203 NULs and the LF make one more. So
// the second message's separator is line 5 + 8421512 + 1 + 1.
constexpr std::uint32_t far_line = 8421519;

class LargeOffsets : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool() && !under_wine()) {
            GTEST_SKIP() << "reading a 4 GiB folder through an emulator takes too long";
        }
    }

    // Writes the folder as "box" and returns the second entry's name as the
    // command line takes it, from the listing; empty when the listing is not
    // what the folder holds.
    std::string write_folder_and_list() {
        write("box", first_message);
        fs::resize_file(path("box"), hole_end);
        {
            std::ofstream out(path("box"), std::ios::binary | std::ios::app);
            out << '\n' << far_message;
        }
        EXPECT_EQ(fs::file_size(path("box")), far_start + far_message.size());

        run_result r = run({"l", "box"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<listed_entry> listed = parse_listing(r.out);
        if (listed.size() != 2) {
            ADD_FAILURE() << "listed " << listed.size() << " entries:\n" << r.out;
            return "";
        }
        EXPECT_EQ(listed[0].number, 1u);
        EXPECT_EQ(listed[1].number, far_line);
        return listed[1].number == far_line ? listed[1].file_name : "";
    }
};

// The offset of the first byte of `file` that is not `head`, then `zeros`
// NULs, then `tail`; -1 when there is none and the file ends right there.
// Read in blocks: the file is 4 GiB.
long long first_difference(const fs::path& file, const std::string& head, std::uint64_t zeros,
                           const std::string& tail) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    const std::vector<char> zero_block(block.size(), '\0');
    std::uint64_t offset = 0;
    // Reads `count` bytes that should be `want`'s, or NULs when it is null.
    auto expect_bytes = [&](const char* want, std::uint64_t count) {
        while (count > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
            in.read(block.data(), static_cast<std::streamsize>(n));
            std::size_t got = static_cast<std::size_t>(in.gcount());
            const char* expected = want != nullptr ? want : zero_block.data();
            if (got < n || std::memcmp(block.data(), expected, got) != 0) {
                offset += static_cast<std::uint64_t>(
                    std::mismatch(block.data(), block.data() + got, expected).first - block.data());
                return false;
            }
            offset += n;
            count -= n;
            if (want != nullptr) {
                want += n;
            }
        }
        return true;
    };
    if (!expect_bytes(head.data(), head.size()) || !expect_bytes(nullptr, zeros) ||
        !expect_bytes(tail.data(), tail.size())) {
        return static_cast<long long>(offset);
    }
    return in.peek() == std::char_traits<char>::eof() ? -1 : static_cast<long long>(offset);
}

TEST_F(LargeOffsets, ExtractsAMessagePast4GiB) {
    std::string name = write_folder_and_list();
    ASSERT_FALSE(name.empty());

    run_result r = run({"e", "box", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read(name), far_message);
    EXPECT_EQ(fs::file_size(path("box")), far_start + far_message.size());
}

TEST_F(LargeOffsets, AddsAMessageAfter4GiB) {
    const std::string added =
        "From e@f Wed Jan  3 00:00:00 2024\n"
        "From: E <e@f>\n"
        "Subject: third\n"
        "\n"
        "added body\n";
    std::string name = write_folder_and_list();
    ASSERT_FALSE(name.empty());
    write("added.eml", added);

    run_result r = run({"a", "box", "added.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One line end, to end the folder with an empty line, then the
    // message: its separator is line far_line + 4 (the second message's
    // last) + 1 + 1.
    const std::string tail = "\n" + added;
    const std::uint64_t size = far_start + far_message.size() + tail.size();
    ASSERT_EQ(fs::file_size(path("box")), size);
    std::ifstream in(path("box"), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(far_start));
    std::string end(far_message.size() + tail.size(), '\0');
    in.read(end.data(), static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(end, far_message + tail);

    r = run({"l", "box"});
    std::vector<listed_entry> listed = parse_listing(r.out);
    ASSERT_EQ(listed.size(), 3u) << r.out;
    EXPECT_EQ(listed[2].number, far_line + 6);
}

TEST_F(LargeOffsets, DeletesAMessagePast4GiB) {
    // The folder is cut in place after its last message moved to the
    // journal: the hole stays a hole, and only a little room is needed.
    constexpr std::uintmax_t needed = std::uintmax_t{1} << 30;
    std::uintmax_t available = fs::space(dir_).available;
    if (available < needed) {
        GTEST_SKIP() << "needs " << (needed >> 30) << " GiB free, have " << (available >> 30)
                     << " GiB";
    }
    std::string name = write_folder_and_list();
    ASSERT_FALSE(name.empty());

    run_result r = run({"d", "box", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Everything before the separator stays, the hole's LF included.
    EXPECT_EQ(fs::file_size(path("box")), far_start);
    EXPECT_EQ(first_difference(path("box"), first_message, hole_end - first_message.size(), "\n"),
              -1);
    EXPECT_EQ(entries(), std::vector<std::string>{"box"});
}

}  // namespace
}  // namespace quorlin_test
