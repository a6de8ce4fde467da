// Files as bytes: opening, reading, writing, syncing, mapping, and what a
// path names. Every call returns a status and leaves the
// failing call's error number in errno; nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorlin {

// The line end the tool writes itself where it adds one (after an extracted
// message that had none, before an added message).
#if defined(_WIN32)
inline constexpr std::string_view os_line_end = "\r\n";
#else
inline constexpr std::string_view os_line_end = "\n";
#endif

// Whether names are UTF-8 text rather than bytes. On Windows they are: the
// system holds them in UTF-16 and the program converts them, so a name cut
// short must keep its characters whole. Elsewhere a name is whatever bytes
// the system took.
#if defined(_WIN32)
inline constexpr bool os_names_are_utf8 = true;
#else
inline constexpr bool os_names_are_utf8 = false;
#endif

// Whether "\" separates the components of a path as "/" does. Windows
// programs, file managers among them, write paths with "\".
#if defined(_WIN32)
inline constexpr bool os_backslash_separates = true;
#else
inline constexpr bool os_backslash_separates = false;
#endif

struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// How a file is opened, as open(2)'s flags say it: O_RDONLY, O_WRONLY,
// O_RDWR, and O_RDWR | O_APPEND, where every write lands at the file's end
// whoever else writes.
enum class file_access { read_only, write_only, read_write, read_write_append };
// Whether the file must be there, or must not be and is created (O_CREAT |
// O_EXCL: EEXIST if anything is there). New files are owner-only.
enum class file_disposition { existing, create_new };

// A descriptor, or -1 with errno set. Files are always binary.
int os_open(const char* path, file_access access,
            file_disposition disposition = file_disposition::existing);

// Reads up to size bytes; 0 at end of input; -1 with errno on a failure.
long os_read(int fd, void* buffer, std::size_t size);
// Writes all of data or fails.
bool os_write_all(int fd, std::string_view data);
bool os_sync(int fd);
bool os_close(int fd);
bool os_seek(int fd, std::uint64_t offset);
// Where the next read or write of fd starts.
bool os_offset(int fd, std::uint64_t& offset);
bool os_size(int fd, std::uint64_t& size);
bool os_truncate(int fd, std::uint64_t size);
bool os_is_regular(int fd, bool& regular);

// The same at an explicit offset, leaving the descriptor's own position
// alone, so that no two users of one descriptor can disturb each other.
// Reads up to size bytes; 0 at end of input. Not for a descriptor opened
// for appending, where Linux writes at the end whatever the offset.
long os_read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// Exactly size bytes at offset; EIO where the file ends sooner (it got
// shorter than when it was locked).
bool os_read_exactly_at(int fd, char* buffer, std::size_t size, std::uint64_t offset);
bool os_write_all_at(int fd, std::string_view data, std::uint64_t offset);

// Told of the bytes a long copy has moved, as it goes.
using progress_callback = std::function<void(std::uint64_t bytes)>;

// Copies `count` bytes from in's current offset onto out's current offset,
// or everything up to in's end for copy_to_end, in-kernel where the platform
// can; false with errno on a failure, EIO when in ends before `count` bytes
// (a file that shrank while we held its lock).
inline constexpr std::uint64_t copy_to_end = UINT64_MAX;
bool os_copy(int in, int out, std::uint64_t count, const progress_callback& progress = {});
// The same through a buffer, block by block: what os_copy falls back to
// where the platform has no in-kernel copy.
bool os_copy_by_blocks(int in, int out, std::uint64_t count,
                       const progress_callback& progress = {});

// Copies `count` bytes from in at in_offset to out at out_offset, by
// explicit offsets, in-kernel where the platform can; false with errno on a
// failure, EIO when in ends first. Within one file the two ranges must not
// overlap (moving bytes within a file is the caller's, block by block).
bool os_copy_range(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                   std::uint64_t count, const progress_callback& progress = {});

// The same through a buffer, where the platform has no in-kernel copy.
bool os_copy_range_by_blocks(int in, std::uint64_t in_offset, int out, std::uint64_t out_offset,
                             std::uint64_t count, const progress_callback& progress = {});

// Read-only views of a regular file, for reading it without copying. The
// offset must be a multiple of os_map_granularity(). Where the file shrinks
// under a view (a writer that takes no lock truncates it), the pages past
// its new end read as zeros instead of ending the process with a bus error,
// and os_view_intact says so. False with errno where the file cannot be
// mapped.
// Windows maps nothing: a mapped view turns a failed read (a network drive
// gone) into an exception rather than an error to report, so files are read
// into buffers there.
#if defined(_WIN32)
inline constexpr bool os_maps_files = false;
#else
inline constexpr bool os_maps_files = true;
#endif
// `populate` reads every page of the view in as it is made; otherwise
// the kernel is told it will be read in order.
bool os_map(int fd, std::uint64_t offset, std::size_t length, bool populate, const char*& view);
void os_unmap(const char* view, std::size_t length);
bool os_view_intact(const char* view);
std::size_t os_map_granularity();

bool os_identity(int fd, file_identity& id);
// False with errno (ENOENT among them) when the path names nothing.
bool os_path_identity(const char* path, file_identity& id);

bool os_remove(const char* path);
// Whether the path names a directory (following symbolic links).
bool os_is_directory(const char* path);
// Gives the file at `from` the name `to`, in one step, in place of whatever
// `to` named (a symbolic link there is replaced, not followed).
bool os_replace(const char* from, const char* to);
// Sets the file's modification time, in seconds since 1970 UTC; a time
// the system cannot hold becomes the nearest one it can.
bool os_set_modified_time(int fd, std::int64_t seconds);
// Makes a file made or removed in the directory holding path durable.
bool os_sync_directory_of(const char* path);
// The file a path finally names, following symbolic links; the path itself
// where it is no link.
bool os_resolve_links(const char* path, std::string& target);

// Whether path is a symbolic link that leads to nothing: opening it finds
// no file, and creating it would create one somewhere else.
bool os_is_dangling_link(const char* path);
// Creates the directory and any missing parents, owner-only; true where it
// is there already.
bool os_make_directories(const std::string& path);
// The directory where the tool keeps files of its own for this user
// ($XDG_STATE_HOME/quorlin, ~/.local/state/quorlin; %LOCALAPPDATA%\quorlin
// on Windows), not created; false with errno where no home is known.
bool os_state_directory(std::string& path);

// Where a path's last component starts: after its last separator.
std::size_t name_start_of(std::string_view path);

}  // namespace quorlin
