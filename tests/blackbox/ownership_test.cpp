// Who owns a folder after a deletion. The folder is replaced by a new file,
// which must get the folder's owner, and its group where the group has any
// access: otherwise the owner would lose their mail, or another group would
// gain it. Where that cannot be done the folder stays as it is.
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
    bool deleted;
};

class Ownership : public tool_test {};

// Giving the new file away fails here as it does for an unprivileged run
// (the fault library's fchown fails with EPERM); as root the test can set up
// folders owned by someone else.
TEST_F(Ownership, AReplacementThatCannotKeepOwnerOrGroupLeavesTheFolder) {
    if (!native_tool() || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand folders to others, and the fault library";
    }
    const gid_t our_group = ::getegid();
    const std::vector<ownership_case> cases = {
        {"someone else's folder", 65534, 65534, 0644, false},
        {"our folder, another group with access", 0, 65534, 0640, false},
        {"our folder, another group without access", 0, 65534, 0600, true},
    };
    for (const ownership_case& c : cases) {
        SCOPED_TRACE(c.what);
        write("box", first + second);
        ASSERT_EQ(::chown(path("box").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path("box").c_str(), c.mode), 0);
        run_result r = run({"d", "box", "6"}, fault_options("fchown", 1, EPERM));
        struct stat st {};
        ASSERT_EQ(::stat(path("box").c_str(), &st), 0);
        EXPECT_EQ(entries(), std::vector<std::string>{"box"}) << "no temporary file is left";
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (c.deleted) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(read("box"), first);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, our_group) << "a group without access may change";
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quorlin: box: Operation not permitted\n");
            EXPECT_EQ(read("box"), first + second);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, c.group);
        }
    }
}

}  // namespace
}  // namespace quorlin_test
