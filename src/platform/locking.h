// The two locks that programs sharing a mail folder take: the kernel's
// whole-file record lock (fcntl; LockFileEx on Windows), and the dot-lock,
// a file FOLDER.lock that exists while its maker holds the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files.h"

namespace quorlin {

enum class lock_status { locked, busy, unsupported, failed };
// Waits for a whole-file lock on fd, shared or exclusive; `unsupported`
// where the file system has none.
lock_status os_lock(int fd, bool exclusive);
// The same without waiting: `busy` while another process holds a lock that
// stands in the way.
lock_status os_try_lock(int fd, bool exclusive);
// Lets go of fd's lock (closing fd does too).
void os_unlock(int fd);

enum class lock_file_status { created, exists, not_permitted, failed };
// Creates lock_path holding `content`, only where nothing of that name is
// there yet. On POSIX systems as mail programs do it over NFS: a file of a
// unique name beside it, link(), and the unique file's link count, which
// tells the truth where link()'s own result may not. `not_permitted` where
// the directory does not let this user create files (a mail spool). `id`
// is the lock file's once created.
lock_file_status os_create_lock_file(const std::string& lock_path, std::string_view content,
                                     file_identity& id);

struct lock_file_info {
    std::string content;            // the first bytes, as its maker wrote them
    std::uint64_t age_seconds = 0;  // since it was made or last touched
    file_identity id;
};
// False with errno (ENOENT when it is gone).
bool os_read_lock_file(const std::string& lock_path, lock_file_info& info);
// Removes the lock file only while it is still the file `id` names.
bool os_remove_lock_file(const std::string& lock_path, const file_identity& id);
// Sets its time to now, so that programs that take an old lock file for one
// left behind see that its holder is alive.
bool os_touch(const std::string& path);

// This process, the host it runs on, and whether a process of this host is
// alive (true where that cannot be told).
long os_process_id();
std::string os_host_name();
bool os_process_alive(long pid);

void os_sleep_milliseconds(unsigned milliseconds);

}  // namespace quorlin
