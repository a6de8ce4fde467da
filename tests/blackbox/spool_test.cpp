// Folders that other programs and other users share. A system spool lets its
// users write their own file but not create files beside it, and a folder
// may be reached through more than one name or carry an ACL or extended
// attributes: a deletion must work there and keep all of it, so it rewrites
// the folder's own file.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ios>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "delivery.h"
#include "fault_library.h"
#include "folder_model.h"
#include "tool_runner.h"

namespace quorlin_test {
namespace {

// Lines 1-5, 6-10 and 11-15 of a folder that holds all three.
const std::string first = "From a@x Mon Mar 15 09:15:02 2004\nFrom: A\nSubject: one\n\nbody\n";
const std::string second = "From b@x Tue Mar 16 10:00:00 2004\nFrom: B\nSubject: two\n\nbody\n";
const std::string third = "From c@x Wed Mar 17 11:30:00 2004\nFrom: C\nSubject: three\n\nbody\n";
// `l` of first + second.
const std::string first_two_listed =
    "A/1!one.eml\n<Mar><15><2004><09:15:02> 2\n"
    "B/6!two.eml\n<Mar><16><2004><10:00:00> 2\n";

struct file_facts {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
};

file_facts owner_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), st.st_ino};
}

// Every file below `directory` that is not a directory, by its path from
// there: a state directory may stay, a file left in it may not.
std::vector<std::string> files_below(const fs::path& directory) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            files.push_back(entry.path().lexically_relative(directory).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path system_program(const std::string& name) {
    for (const char* directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        fs::path candidate = fs::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// True when a user who is neither owner nor in the group can reach
// `directory`: every directory on the way lets others search it.
bool others_can_reach(const fs::path& directory) {
    for (fs::path at = directory;; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (at == at.root_path()) {
            return true;
        }
    }
}

// A user made for one test with `useradd -m`, and removed with its home.
class test_user {
  public:
    // Returns why it could not, or "".
    std::string create(const fs::path& scratch) {
        const fs::path useradd = system_program("useradd");
        std::random_device random;
        std::string last_error;
        // Another test may hold the password file's lock for a moment.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string candidate = "qspool" + std::to_string(::getpid() % 100000) + "x" +
                                    std::to_string(random() % 100000);
            run_options options;
            options.program = {useradd.string(), "-m", candidate};
            run_result r = run_tool({}, scratch, options);
            if (r.status == 0) {
                name = candidate;
                scratch_ = scratch;
                struct passwd* entry = ::getpwnam(name.c_str());
                if (entry == nullptr) {
                    return "useradd made no " + name;
                }
                uid = entry->pw_uid;
                home = entry->pw_dir;
                return "";
            }
            last_error = r.err;
            if (::getpwnam(candidate.c_str()) != nullptr) {
                name = candidate;
                scratch_ = scratch;
                remove();
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return "useradd failed: " + last_error;
    }
    void remove() {
        if (name.empty()) {
            return;
        }
        run_options options;
        options.program = {system_program("userdel").string(), "-r", name};
        run_result r = run_tool({}, scratch_, options);
        EXPECT_EQ(r.status, 0) << "userdel -r " << name << ": " << r.err;
        EXPECT_EQ(::getpwnam(name.c_str()), nullptr) << name << " is still there";
        name.clear();
    }

    std::string name;
    uid_t uid = 0;
    fs::path home;

  private:
    fs::path scratch_;
};

class Spool : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "a Unix mail spool and Unix users: nothing a Windows program knows";
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make a user and a spool";
        }
        struct group* mail = ::getgrnam("mail");
        if (mail == nullptr) {
            GTEST_SKIP() << "no group mail";
        }
        mail_gid_ = mail->gr_gid;
        // The user must reach the spool: the test folder is ours to open up,
        // but a private temporary directory above it is not, so then the
        // spool goes in a directory of its own under /tmp.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        base_ = dir_;
        if (!others_can_reach(base_)) {
            std::string pattern = "/tmp/quorlin-spool-XXXXXX";
            if (!others_can_reach("/tmp") || ::mkdtemp(pattern.data()) == nullptr) {
                GTEST_SKIP() << "neither " << dir_ << " nor /tmp is open to other users";
            }
            base_ = pattern;
            own_base_ = true;
            ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
        }
        if (system_program("useradd").empty() || system_program("userdel").empty()) {
            GTEST_SKIP() << "no useradd or userdel";
        }
        std::string why = user_.create(dir_);
        if (!why.empty()) {
            FAIL() << why;
        }
    }
    void TearDown() override {
        user_.remove();
        if (own_base_) {
            std::error_code ignored;
            fs::remove_all(base_, ignored);
        }
        tool_test::TearDown();
    }

    run_result run_as_user(const std::vector<std::string>& args) {
        run_options options;
        options.user = user_.name;
        return run_tool(args, base_, options);
    }

    gid_t mail_gid_ = 0;
    fs::path base_;
    bool own_base_ = false;
    test_user user_;
};

struct spool_case {
    const char* what;
    const char* directory;
    mode_t mode;
};

// Each user's folder is theirs (USER:mail 0660) in a directory that only
// root and group mail may create files in, or (elsewhere) in a sticky
// directory that anyone may, where a new file would get the user's own group.
TEST_F(Spool, TheOwnerListsAddsAndDeletesInAMailSpool) {
    const std::vector<spool_case> cases = {
        {"root:mail 2775, as /var/mail on Debian", "spool", 02775},
        {"root:mail 1777, a sticky directory", "sticky", 01777},
    };
    write_file(base_ / "msg.eml", third);
    ASSERT_EQ(::chmod((base_ / "msg.eml").c_str(), 0644), 0);
    const std::vector<std::string> home_files = files_below(user_.home);
    for (const spool_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path spool = base_ / c.directory;
        fs::create_directory(spool);
        ASSERT_EQ(::chown(spool.c_str(), 0, mail_gid_), 0);
        ASSERT_EQ(::chmod(spool.c_str(), c.mode), 0);
        const std::string folder = std::string(c.directory) + "/" + user_.name;
        const fs::path file = base_ / folder;
        write_file(file, first + second);
        ASSERT_EQ(::chown(file.c_str(), user_.uid, mail_gid_), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
        const file_facts before = owner_of(file);

        // After each command: the folder as it should be, still the user's
        // file in group mail, and no lock or recovery file left, beside it
        // or in the user's home.
        auto expect_folder = [&](const std::string& bytes) {
            EXPECT_EQ(read_file(file), bytes);
            const file_facts now = owner_of(file);
            EXPECT_EQ(now.uid, user_.uid);
            EXPECT_EQ(now.gid, mail_gid_) << "the group must stay mail";
            EXPECT_EQ(now.mode, 0660u) << std::oct << now.mode;
            EXPECT_EQ(now.inode, before.inode) << "the folder's own file must stay";
            EXPECT_EQ(entries_of(spool), std::vector<std::string>{user_.name});
            EXPECT_EQ(files_below(user_.home), home_files);
        };

        run_result l = run_as_user({"l", folder});
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(l.out, first_two_listed);

        run_result a = run_as_user({"a", folder, "msg.eml"});
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.err, "");
        expect_folder(first + second + separating_line_ends(first + second, "\n") + third);

        // The second message runs to the third's separator, over the line
        // end `a` put before it.
        run_result d = run_as_user({"d", folder, "6!two.eml"});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "");
        expect_folder(first + third);
    }
}

// Where the user may not create files beside the folder, the journal of a
// deletion goes in the user's state directory, and there is no dot-lock,
// only the kernel lock. A deletion killed there is put right from that
// journal by the user's next command, with the mail delivered meanwhile.
TEST_F(Spool, AKilledDeletionIsPutRightFromTheUsersStateDirectory) {
    const fs::path spool = base_ / "spool";
    fs::create_directory(spool);
    ASSERT_EQ(::chown(spool.c_str(), 0, mail_gid_), 0);
    ASSERT_EQ(::chmod(spool.c_str(), 02775), 0);
    const std::string folder = "spool/" + user_.name;
    const fs::path file = base_ / folder;
    write_file(file, first + second + third);
    ASSERT_EQ(::chown(file.c_str(), user_.uid, mail_gid_), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const fs::path journal =
        user_.home / ".local/state/quorlin" /
        ("journal-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));

    // Stopped where it has written the new content and not yet cut the
    // folder: the journal is in the state directory, nothing beside the
    // folder.
    // The mark is made as the user, so in a place of theirs.
    const fs::path mark = user_.home / "paused";
    run_options options = stop_options("pause", "ftruncate", 1, mark.string());
    options.user = user_.name;
    started_tool started = start_tool({"d", folder, "6!two.eml"}, base_, options);
    for (int i = 0; i < 500 && !fs::exists(mark); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool paused = fs::exists(mark);
    EXPECT_TRUE(fs::exists(journal)) << journal;
    EXPECT_EQ(entries_of(spool), std::vector<std::string>{user_.name});
    ::kill(started.pid, SIGKILL);
    run_result killed = finish_tool(started);
    ASSERT_TRUE(paused) << "d never got to cutting the folder: " << killed.err;
    fs::remove(mark);

    const std::string delivered =
        "From d@x Thu Mar 18 08:00:00 2004\nFrom: D\nSubject: four\n\nbody\n";
    ASSERT_TRUE(deliver_as_agent(file, delivered));
    run_result l = run_as_user({"l", folder});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(read_file(file), first + second + third + delivered);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(entries_of(spool), std::vector<std::string>{user_.name});
    const file_facts now = owner_of(file);
    EXPECT_EQ(now.uid, user_.uid);
    EXPECT_EQ(now.gid, mail_gid_);
    EXPECT_EQ(now.mode, 0660u) << std::oct << now.mode;
}

// Root deletes in a folder of its own here; what must survive is the
// folder's file itself and what hangs on it.
class KeptByDeletion : public tool_test {
  protected:
    void SetUp() override {
        tool_test::SetUp();
        if (!native_tool()) {
            GTEST_SKIP() << "made and checked with Linux calls on Linux files; what a Windows "
                            "program does with them under the emulator says nothing about Windows";
        }
    }

    // Deletes the second of three messages through `name`, where `file` is
    // the folder's own file, and checks that the file now holds the other
    // two and is the very file it was.
    void delete_second(const std::string& name, const fs::path& file) {
        const ino_t inode = owner_of(file).inode;
        run_result r = run({"d", name, "6!two.eml"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(file), first + third);
        EXPECT_EQ(owner_of(file).inode, inode) << "rewritten in place, not replaced";
    }
};

TEST_F(KeptByDeletion, BothNamesOfAHardLinkedFolder) {
    write("box", first + second + third);
    fs::create_hard_link(path("box"), path("other-name"));
    delete_second("box", path("box"));
    EXPECT_EQ(read("other-name"), first + third);
    EXPECT_EQ(owner_of(path("other-name")).inode, owner_of(path("box")).inode);
    EXPECT_EQ(fs::hard_link_count(path("box")), 2u);
}

TEST_F(KeptByDeletion, ASymbolicLinkAndItsTarget) {
    fs::create_directory(path("store"));
    write("store/real.mbox", first + second + third);
    fs::create_symlink("store/real.mbox", path("box"));
    delete_second("box", path("store/real.mbox"));
    EXPECT_TRUE(fs::is_symlink(path("box")));
    EXPECT_EQ(fs::read_symlink(path("box")), "store/real.mbox");
    EXPECT_EQ(entries(), (std::vector<std::string>{"box", "store"}));
    EXPECT_EQ(entries_of(path("store")), std::vector<std::string>{"real.mbox"});
}

std::string attribute_of(const fs::path& file, const char* name) {
    std::string value(256, '\0');
    ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
}

void put_le(std::string& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// An access ACL as the kernel stores it: a version, then (tag, permissions,
// id) entries in tag order. This one is `setfacl -m u:nobody:r` on a 0640
// file: owner rw, nobody r, group r, mask r, others nothing.
std::string acl_with_nobody_reading() {
    constexpr std::uint32_t no_id = 0xffffffff;
    struct entry {
        std::uint32_t tag, permissions, id;
    };
    const entry entries[] = {
        {0x01, 6, no_id},  // the owner
        {0x02, 4, 65534},  // nobody
        {0x04, 4, no_id},  // the group
        {0x10, 4, no_id},  // the mask
        {0x20, 0, no_id},  // others
    };
    std::string bytes;
    put_le(bytes, 2, 4);
    for (const entry& e : entries) {
        put_le(bytes, e.tag, 2);
        put_le(bytes, e.permissions, 2);
        put_le(bytes, e.id, 4);
    }
    return bytes;
}

TEST_F(KeptByDeletion, AnAccessControlList) {
    write("box", first + second + third);
    ASSERT_EQ(::chmod(path("box").c_str(), 0640), 0);
    const std::string acl = acl_with_nobody_reading();
    if (::setxattr(path("box").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) !=
        0) {
        if (errno == ENOTSUP) {
            GTEST_SKIP() << "the file system under " << dir_ << " takes no ACLs";
        }
        FAIL() << "setting the ACL: " << std::strerror(errno);
    }
    ASSERT_EQ(attribute_of(path("box"), "system.posix_acl_access"), acl);
    delete_second("box", path("box"));
    EXPECT_EQ(attribute_of(path("box"), "system.posix_acl_access"), acl);
    EXPECT_EQ(owner_of(path("box")).mode, 0640u) << std::oct << owner_of(path("box")).mode;
}

TEST_F(KeptByDeletion, AUserExtendedAttribute) {
    write("box", first + second + third);
    if (::setxattr(path("box").c_str(), "user.quorlin_test", "kept", 4, 0) != 0) {
        if (errno == ENOTSUP || errno == EPERM) {
            GTEST_SKIP() << "the file system under " << dir_ << " takes no user attributes";
        }
        FAIL() << "setting the attribute: " << std::strerror(errno);
    }
    delete_second("box", path("box"));
    EXPECT_EQ(attribute_of(path("box"), "user.quorlin_test"), "kept");
}

}  // namespace
}  // namespace quorlin_test
