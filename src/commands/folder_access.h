// Opening the folder under the locks that mail programs share, and the byte
// writers the commands share.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "commands.h"
#include "files.h"

namespace quorlin {

// Owns a descriptor; closes it on every path that did not close it
// explicitly (where a failed close must be seen, call close()).
class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now and says whether the close succeeded.
    bool close();

  private:
    int fd_ = -1;
};

// Runs `undo` on leaving the scope unless keep() was called: what a command
// changed is taken back whether it fails by returning or by running out of
// memory (an exception).
template <typename Undo>
class undo_on_exit {
  public:
    explicit undo_on_exit(Undo undo) : undo_(std::move(undo)) {}
    undo_on_exit(const undo_on_exit&) = delete;
    undo_on_exit& operator=(const undo_on_exit&) = delete;
    ~undo_on_exit() {
        if (!kept_) {
            undo_();
        }
    }
    void keep() { kept_ = true; }

  private:
    Undo undo_;
    bool kept_ = false;
};

// A lock older than this, unchanged, was left by a program that is gone:
// procmail's time, the longest that the common delivery agents wait.
inline constexpr std::uint64_t stale_lock_seconds = 1024;
// How often a held dot-lock is touched, so that programs that break an old
// one (maildrop after 60 s, dovecot after 2 minutes) see it is alive.
inline constexpr auto dot_lock_refresh_interval = std::chrono::seconds(15);
// How long a writer waits for the locks before it gives up, unless
// QUORLIN_LOCK_TIMEOUT says otherwise (in seconds).
inline constexpr double default_lock_wait_seconds = 60;

// The dot-lock FOLDER.lock, which delivery agents and mail readers make
// while they write a folder. Removed when this goes, if it is still ours.
class dot_lock {
  public:
    enum class attempt { taken, busy, not_possible, failed };

    dot_lock() = default;
    dot_lock(const dot_lock&) = delete;
    dot_lock& operator=(const dot_lock&) = delete;
    ~dot_lock() { release(); }

    // One try, without waiting: makes "<target>.lock", or removes a stale
    // one and makes it. `busy` while someone else holds it (holder() says
    // who), `not_possible` where this user cannot make it there.
    attempt try_take(const std::string& target);
    void release();
    // Touches the lock file when it was last touched long enough ago.
    void refresh();
    bool held() const { return held_; }
    const std::string& path() const { return path_; }
    // Who holds it, after a `busy` try: "process N on host H", or what is
    // known.
    const std::string& holder() const { return holder_; }

  private:
    std::string path_;
    file_identity id_;
    bool held_ = false;
    std::string holder_;
    std::chrono::steady_clock::time_point touched_;
};

enum class folder_mode { read, update, append_create };

// A folder open under its locks: shared to read; to change it, the
// dot-lock (where the directory allows one) and then the exclusive kernel
// lock. Both go when this does.
struct locked_folder {
    unique_fd fd;
    dot_lock dot;
    std::string target;  // the file the path names, after symbolic links
    file_identity id;
    bool created = false;  // made by this run (append_create)

    // Lets go of both locks and closes the folder.
    void reset();
    // Refreshes the dot-lock; for long steps that hold it.
    void keep_alive() { dot.refresh(); }
};

// Opens the folder and takes its locks. Readers wait for their shared lock
// as long as a writer holds it. Writers take the dot-lock, open, and try
// the kernel lock; where either is held by someone else they let go of
// both, wait a little and try again (never waiting for one while holding
// the other, so a program that takes them in the other order cannot
// deadlock with this one), until the time QUORLIN_LOCK_TIMEOUT gives (60 s
// by default). After locking they check that the path still names the file
// they locked. A folder that is a symbolic link to nothing is refused.
// Interrupted deletions are not looked at here: see open_folder.
command_result lock_folder(const std::string& folder_path, folder_mode mode, locked_folder& folder);

// Collects small writes into one block per system call. The first failure
// is kept in `error` and stops all further writes.
class block_writer {
  public:
    using sink_function = bool (*)(int fd, std::string_view data);

    explicit block_writer(int fd, sink_function sink = os_write_all) : fd_(fd), sink_(sink) {}
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    void write(std::string_view data);
    // Room for `size` bytes (at most the capacity) at the end of what is
    // buffered, flushing first where there is not; what is put there is
    // written once passed to commit with where it ends.
    char* room(std::size_t size) {
        if (size > capacity - used_) {
            flush();
        }
        return buffer_.data() + used_;
    }
    void commit(const char* end) {
        if (error_ == 0) {
            used_ = static_cast<std::size_t>(end - buffer_.data());
        }
    }
    bool flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    static constexpr std::size_t capacity = 1 << 16;
    int fd_;
    sink_function sink_;
    std::size_t used_ = 0;
    int error_ = 0;
    std::array<char, capacity> buffer_;
};

}  // namespace quorlin
