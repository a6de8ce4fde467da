// Opening the folder under a lock, and the byte writers the commands share.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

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

enum class folder_mode { read, update, append_create };

// Opens the folder and waits for its lock: shared to read, exclusive to
// change it. A writer first keeps other writers out, then re-checks after
// locking that the path still names the file it locked (a deletion
// elsewhere may have replaced it) and starts again on the new file if not.
// Returns an invalid descriptor with errno set on a failure. With
// append_create, `created` (if given) says whether this call created the
// file it returns.
unique_fd open_locked_folder(const char* path, folder_mode mode, bool* created = nullptr);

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
