// Locks on POSIX systems: fcntl's record locks over the whole file, which
// also reach other machines through NFS.
#include <fcntl.h>

#include <cerrno>

#include "locking.h"

namespace quorlin {

bool os_keep_other_writers_out(const char*) {
    return true;  // the file lock is enough: a rename replaces an open file
}

lock_status os_lock(int fd, bool exclusive) {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    for (;;) {
        if (::fcntl(fd, F_SETLKW, &lock) == 0) {
            return lock_status::locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
            return lock_status::unsupported;
        }
        return lock_status::failed;
    }
}

}  // namespace quorlin
