/*
 * Appends a message to a folder file the way a delivery agent does. It loops until the descriptor
 * it locked and the path still name the same file. It returns false if open or the lock fails, or
 * if the write, fsync or close does not fully succeed.
 */
#include "delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlin_test {

bool deliver_as_agent(const std::filesystem::path& folder, const std::string& text) {
    for (;;) {
        int fd = ::open(folder.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        // Zeroed l_start and l_len lock the whole file, including any growth, and F_SETLKW waits
        // for the lock.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLKW, &lock) != 0) {
            ::close(fd);
            return false;
        }
        struct stat opened {
        }, named{};
        // If the path was replaced while the lock was awaited, the lock is on a stale file, so it
        // is closed and opened again.
        if (::fstat(fd, &opened) != 0 || ::stat(folder.c_str(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
        return ::close(fd) == 0 && ok;
    }
}

}  // namespace quorlin_test
