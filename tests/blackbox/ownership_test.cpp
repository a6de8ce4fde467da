// Who owns a folder after a deletion. The folder keeps its own file, so its
// owner, group and mode stay as they were whoever runs the deletion, and
// nothing has to be given away: a run that may not change a file's owner
// (the fault library's fchown fails with EPERM, as for an unprivileged run)
// deletes all the same. As root the test can set up folders owned by
// someone else.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fault_library.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

const std::string first = "From a Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n";
const std::string second = "From b Mon Mar 15 09:15:02 2004\nFrom: B\nSubject: two\n\nbody\n";

struct ownership_case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

class Ownership : public tool_test {};

TEST_F(Ownership, ADeletionKeepsOwnerGroupAndModeOfTheFolder) {
    if (!native_tool() || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand folders to others, and the fault library";
    }
    const std::vector<ownership_case> cases = {
        {"someone else's folder", 65534, 65534, 0644},
        {"our folder, another group with access", 0, 65534, 0640},
        {"our folder, another group without access", 0, 65534, 0600},
        {"set-group-id and sticky bits", 65534, 65534, 02660},
    };
    for (const ownership_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", first + second);
        ASSERT_EQ(::chown(path("box").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path("box").c_str(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path("box").c_str(), &before), 0);
        run_result r = run({"d", "box", "6"}, fault_options("fchown", 1, EPERM));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read("box"), first);
        struct stat after {};
        ASSERT_EQ(::stat(path("box").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the folder is no longer the same file";
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(entries(), std::vector<std::string>{"box"}) << "a file left behind";
    }
}

}  // namespace
}  // namespace quorlin_test
