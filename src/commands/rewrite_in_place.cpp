#include "rewrite_in_place.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>

#include "command_steps.h"
#include "locking.h"
#include "temp_files.h"

namespace quorlin {

namespace {

// The journal: a header of fixed size, in text so that a person who finds
// one can read it, then the folder's old bytes from `start` to its old end.
constexpr std::size_t header_size = 512;
constexpr std::string_view magic = "quorlin journal\n";
// Rewritten in place once the old bytes are on disk.
constexpr std::size_t state_offset = 16;
constexpr std::string_view state_incomplete = "incomplete     \n";
constexpr std::string_view state_complete = "complete       \n";
static_assert(magic.size() == state_offset && state_incomplete.size() == state_complete.size());
constexpr std::size_t mark_limit = 16;

struct journal_header {
    file_identity folder;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::uint64_t start = 0;        // of the old bytes kept in the journal
    std::uint64_t mark_offset = 0;  // from new_size on, where the cut takes it away
    std::string mark;
    // The new content's last bytes (up to the mark's length), which a cut
    // folder shows before its new end; not in journals of older builds.
    std::string new_end;
    bool has_new_end = false;
};

// Where the journal holds the folder's old byte at `offset`.
std::uint64_t in_journal(const journal_header& h, std::uint64_t offset) {
    return header_size + (offset - h.start);
}

std::string journal_beside(const locked_folder& folder) {
    return folder.target + ".quorlin-journal";
}

// Named by the folder's file, which its path may not name for ever.
bool journal_in_state_directory(const file_identity& id, std::string& path) {
    if (!os_state_directory(path)) {
        return false;
    }
    path += os_backslash_separates ? "\\journal-" : "/journal-";
    path += std::to_string(id.device) + "-" + std::to_string(id.inode);
    return true;
}

std::string hex_of(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        text += "0123456789abcdef"[c >> 4];
        text += "0123456789abcdef"[c & 15];
    }
    return text;
}

bool bytes_of_hex(std::string_view text, std::string& bytes) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string header_text(const journal_header& h) {
    std::string text(magic);
    text += state_incomplete;
    text += "folder device " + std::to_string(h.folder.device) + "\n";
    text += "folder inode " + std::to_string(h.folder.inode) + "\n";
    text += "old size " + std::to_string(h.old_size) + "\n";
    text += "new size " + std::to_string(h.new_size) + "\n";
    text += "old bytes from " + std::to_string(h.start) + "\n";
    text += "mark at " + std::to_string(h.mark_offset) + "\n";
    text += "mark " + hex_of(h.mark) + "\n";
    text += "new end " + hex_of(h.new_end) + "\n";
    text.resize(header_size - 1, ' ');
    text += '\n';
    return text;
}

bool read_number(std::string_view& text, std::string_view key, std::uint64_t& value) {
    if (text.substr(0, key.size()) != key) {
        return false;
    }
    text.remove_prefix(key.size());
    value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 20; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0 || i >= text.size() || text[i] != '\n') {
        return false;
    }
    text.remove_prefix(i + 1);
    return true;
}

// A line of `key` and bytes in hex, taken off the front of `text`.
bool hex_line(std::string_view& text, std::string_view key, std::string& bytes) {
    std::size_t end = text.find('\n');
    if (text.substr(0, key.size()) != key || end == std::string_view::npos ||
        !bytes_of_hex(text.substr(key.size(), end - key.size()), bytes)) {
        return false;
    }
    text.remove_prefix(end + 1);
    return true;
}

enum class journal_state { incomplete, complete };

// A journal whose state is not "complete", or that ends before its state,
// was cut short while being written: the folder was not touched then.
// `place` names the journal in a failure.
command_result read_header(int fd, const std::string& place, journal_header& h,
                           journal_state& state) {
    std::string text(header_size, '\0');
    std::size_t got = 0;
    while (got < header_size) {
        long n = os_read_at(fd, text.data() + got, header_size - got, got);
        if (n < 0) {
            return failure_of(place, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string_view rest(text.data(), got);
    state = journal_state::incomplete;
    if (got < header_size || rest.substr(0, magic.size()) != magic ||
        rest.substr(state_offset, state_complete.size()) != state_complete) {
        return std::nullopt;
    }
    rest.remove_prefix(state_offset + state_complete.size());
    std::uint64_t device = 0, inode = 0;
    constexpr std::string_view mark_key = "mark ", new_end_key = "new end ";
    if (!read_number(rest, "folder device ", device) ||
        !read_number(rest, "folder inode ", inode) || !read_number(rest, "old size ", h.old_size) ||
        !read_number(rest, "new size ", h.new_size) ||
        !read_number(rest, "old bytes from ", h.start) ||
        !read_number(rest, "mark at ", h.mark_offset) ||
        rest.substr(0, mark_key.size()) != mark_key || !hex_line(rest, mark_key, h.mark) ||
        h.start > h.new_size || h.new_size > h.mark_offset || h.mark.empty() ||
        h.mark_offset > h.old_size || h.mark.size() > h.old_size - h.mark_offset) {
        // Complete, yet not as written: not ours to act on.
        return failure_of(place, EINVAL);
    }
    h.has_new_end = rest.substr(0, new_end_key.size()) == new_end_key;
    if (h.has_new_end &&
        (!hex_line(rest, new_end_key, h.new_end) || h.new_end.size() > h.new_size - h.start)) {
        return failure_of(place, EINVAL);
    }
    h.folder = {device, inode};
    state = journal_state::complete;
    return std::nullopt;
}

// Whether the folder holds the mark.
bool mark_present(int folder, const journal_header& h, bool& present) {
    std::uint64_t size = 0;
    if (!os_size(folder, size)) {
        return false;
    }
    present = false;
    if (size < h.mark_offset + h.mark.size()) {
        return true;
    }
    std::string found(h.mark.size(), '\0');
    if (!os_read_exactly_at(folder, found.data(), found.size(), h.mark_offset)) {
        return false;
    }
    present = found == h.mark;
    return true;
}

// The mark goes past the folder's new end, where the cut takes it away,
// within one disk sector so that a power cut cannot leave half of it: up
// to 16 random bytes, unlike those there now, so that it cannot be there by
// chance, neither now nor in mail appended after the cut.
bool make_mark(int folder, journal_header& h) {
    constexpr std::uint64_t sector = 512;
    h.mark_offset = h.new_size;
    std::uint64_t next_sector = (h.new_size / sector + 1) * sector;
    if (next_sector - h.new_size < mark_limit && next_sector + mark_limit <= h.old_size) {
        h.mark_offset = next_sector;
    }
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(
        {mark_limit, h.old_size - h.mark_offset, sector - h.mark_offset % sector}));
    std::string now(length, '\0');
    if (!os_read_exactly_at(folder, now.data(), length, h.mark_offset)) {
        return false;
    }
    std::random_device device;
    std::seed_seq seed{
        device(), device(), static_cast<unsigned>(os_process_id()),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    do {
        h.mark.clear();
        for (std::size_t i = 0; i < length; ++i) {
            h.mark += static_cast<char>(random() & 0xFF);
        }
    } while (h.mark == now);
    return true;
}

// The new content's last bytes, read from the folder before it changes:
// the ends of the pieces kept after the first removed message.
bool read_new_end(int folder, const std::vector<byte_range>& removed, std::uint64_t size,
                  journal_header& h) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(mark_limit, h.new_size - h.start));
    h.new_end.assign(want, '\0');
    for (std::size_t i = removed.size(); i-- > 0 && want > 0;) {
        std::uint64_t from = removed[i].end;
        std::uint64_t until = i + 1 < removed.size() ? removed[i + 1].start : size;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(want, until - from));
        want -= take;
        if (!os_read_exactly_at(folder, h.new_end.data() + want, take, until - take)) {
            return false;
        }
    }
    return true;
}

// Whether the folder's bytes in [from, to) are the journal's old ones.
bool holds_old_bytes(int folder, int journal, const journal_header& h, std::uint64_t from,
                     std::uint64_t to, bool& same) {
    constexpr std::size_t block = 1 << 16;
    auto buffers = std::make_unique<char[]>(2 * block);
    same = true;
    for (std::uint64_t at = from; same && at < to; at += block) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at));
        if (!os_read_exactly_at(folder, buffers.get(), n, at) ||
            !os_read_exactly_at(journal, buffers.get() + block, n, in_journal(h, at))) {
            return false;
        }
        same = std::memcmp(buffers.get(), buffers.get() + block, n) == 0;
    }
    return true;
}

// Whether the folder is still as an interrupted deletion left it, so that
// the journal may put it right. Before the cut, nothing past the mark is
// written, so the old bytes stand there; once the mark is gone the folder
// was cut (its new content ends before the new end) or put back whole.
// Anything else means another program rewrote the folder since (one that
// took over the dead run's locks), and writing the old bytes over its
// work would lose mail.
bool as_left(int folder, int journal, const journal_header& h, bool mark, bool& left) {
    std::uint64_t size = 0;
    if (!os_size(folder, size)) {
        return false;
    }
    if (mark) {
        left = size >= h.old_size;
        return !left ||
               holds_old_bytes(folder, journal, h, h.mark_offset + h.mark.size(), h.old_size, left);
    }
    if (!h.has_new_end) {
        left = true;  // a journal of an older build: its word is taken
        return true;
    }
    std::string found(h.new_end.size(), '\0');
    if (size >= h.new_size &&
        !os_read_exactly_at(folder, found.data(), found.size(), h.new_size - found.size())) {
        return false;
    }
    left = size >= h.new_size && found == h.new_end;
    if (!left && size >= h.old_size) {
        return holds_old_bytes(folder, journal, h, h.start, h.old_size, left);
    }
    return true;
}

// Puts the old bytes back: all but the mark's first, then the mark's, so
// that once the mark is gone everything is back. Past the new end they were
// never written, but may have been cut away.
bool put_back(int folder, int journal, const journal_header& h) {
    auto back = [&](std::uint64_t from, std::uint64_t to) {
        return os_copy_range(journal, in_journal(h, from), folder, from, to - from);
    };
    std::uint64_t mark_end = h.mark_offset + h.mark.size();
    return back(h.start, h.mark_offset) && back(mark_end, h.old_size) && os_sync(folder) &&
           back(h.mark_offset, mark_end) && os_sync(folder);
}

// The journal file this run writes; removed when this goes, unless kept for
// the next command.
class journal_file {
  public:
    journal_file() = default;
    journal_file(const journal_file&) = delete;
    journal_file& operator=(const journal_file&) = delete;
    ~journal_file() {
        if (needed_) {
            keep();
        }
        remove();
    }

    // Beside the folder, or where its directory does not let us write, in
    // the state directory.
    bool create(const locked_folder& folder) {
        path_ = journal_beside(folder);
        fd_ = unique_fd(os_create_removed_on_interrupt(path_));
        if (fd_.valid()) {
            return true;
        }
        if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ENAMETOOLONG) {
            path_.clear();
            return false;
        }
        std::string directory;
        if (!os_state_directory(directory) || !os_make_directories(directory) ||
            !journal_in_state_directory(folder.id, path_)) {
            path_.clear();
            return false;
        }
        fd_ = unique_fd(os_create_removed_on_interrupt(path_));
        if (!fd_.valid()) {
            path_.clear();
            return false;
        }
        return true;
    }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // The folder is about to change: from now on the journal outlives
    // whatever ends the run (an interrupt, an exception) but remove().
    void needed() {
        os_forget_on_interrupt(path_);
        needed_ = true;
    }
    // Kept for the next command, which puts the folder back with it.
    void keep() {
        fd_.reset();
        path_.clear();
    }
    void remove() {
        fd_.reset();
        if (!path_.empty()) {
            int saved = errno;
            os_remove(path_.c_str());
            os_forget_on_interrupt(path_);
            os_sync_directory_of(path_.c_str());
            errno = saved;
            path_.clear();
        }
    }

  private:
    unique_fd fd_;
    std::string path_;
    bool needed_ = false;
};

}  // namespace

command_result remove_in_place(const std::string& folder_path, locked_folder& folder,
                               std::uint64_t size, const std::vector<byte_range>& removed,
                               progress_line& progress) {
    journal_header h;
    h.folder = folder.id;
    h.old_size = size;
    h.start = removed.front().start;
    std::uint64_t removed_bytes = 0;
    for (const byte_range& range : removed) {
        removed_bytes += range.end - range.start;
    }
    h.new_size = size - removed_bytes;
    const int fd = folder.fd.get();
    // The line on the screen is worth no failure of its own.
    auto progress_and_keep_alive = [&progress, &folder](std::uint64_t bytes) {
        try {
            progress.advance(bytes);
        } catch (...) {
            folder.keep_alive();
        }
    };

    // The old bytes, durable before anything of the folder is overwritten.
    journal_file journal;
    progress.begin_step("backing up", size - h.start);
    if (!make_mark(fd, h) || !read_new_end(fd, removed, size, h) || !journal.create(folder) ||
        !os_write_all_at(journal.fd(), header_text(h), 0) ||
        !os_copy_range(fd, h.start, journal.fd(), header_size, size - h.start,
                       progress_and_keep_alive) ||
        !os_sync(journal.fd()) || !os_sync_directory_of(journal.path().c_str()) ||
        !os_write_all_at(journal.fd(), state_complete, state_offset) || !os_sync(journal.fd())) {
        return failure_of(folder_path, errno);
    }

    // From the mark on, an interrupt waits for the end, and the journal
    // outlives whatever ends the process. The new content is copied from
    // the journal, so that the folder's old bytes past its new end are
    // never read again and the mark may stand there.
    interrupts_held held;
    journal.needed();
    progress.begin_step("rewriting", h.new_size - h.start);
    bool written = os_write_all_at(fd, h.mark, h.mark_offset) && os_sync(fd);
    std::uint64_t to = h.start;
    for (std::size_t i = 0; written && i < removed.size(); ++i) {
        std::uint64_t from = removed[i].end;
        std::uint64_t until = i + 1 < removed.size() ? removed[i + 1].start : size;
        written = os_copy_range(journal.fd(), in_journal(h, from), fd, to, until - from,
                                progress_and_keep_alive);
        to += until - from;
    }
    // A program that writes without the locks may have appended meanwhile:
    // the cut would take its bytes too, so the folder goes back instead.
    std::uint64_t size_now = 0;
    written = written && os_sync(fd) && os_size(fd, size_now);
    bool grew = written && size_now != size;
    written = written && !grew && os_truncate(fd, h.new_size) && os_sync(fd);
    int error = errno;
    if (!written && !put_back(fd, journal.fd(), h)) {
        journal.keep();
    }
    journal.remove();
    if (grew) {
        return command_failure{folder_path,
                               "folder changed while being rewritten, by a program "
                               "that took no lock; it is as it was"};
    }
    if (!written) {
        return failure_of(folder_path, error);
    }
    return std::nullopt;
}

bool journal_present(const locked_folder& folder) {
    file_identity id;
    std::string in_state;
    return os_path_identity(journal_beside(folder).c_str(), id) ||
           (journal_in_state_directory(folder.id, in_state) &&
            os_path_identity(in_state.c_str(), id));
}

command_result recover_interrupted_removal(const std::string& folder_path, locked_folder& folder) {
    std::string places[2] = {journal_beside(folder), {}};
    journal_in_state_directory(folder.id, places[1]);
    for (const std::string& place : places) {
        if (place.empty()) {
            continue;
        }
        unique_fd journal(os_open(place.c_str(), file_access::read_only));
        if (!journal.valid()) {
            if (errno == ENOENT) {
                continue;
            }
            return failure_of(place, errno);
        }
        journal_header h;
        journal_state state = journal_state::incomplete;
        if (command_result failed = read_header(journal.get(), place, h, state)) {
            return failed;
        }
        if (state == journal_state::complete) {
            if (h.folder != folder.id) {
                return command_failure{folder_path,
                                       "a deletion was interrupted, and the folder has been "
                                       "replaced since; its old bytes are in " +
                                           place};
            }
            std::uint64_t journal_size = 0;
            bool present = false;
            if (!os_size(journal.get(), journal_size) ||
                !mark_present(folder.fd.get(), h, present)) {
                return failure_of(folder_path, errno);
            }
            if (present && journal_size != in_journal(h, h.old_size)) {
                return command_failure{place, "journal of an interrupted deletion is cut short"};
            }
            bool left = false;
            if (!as_left(folder.fd.get(), journal.get(), h, present, left)) {
                return failure_of(folder_path, errno);
            }
            if (!left) {
                return command_failure{
                    folder_path,
                    "a deletion was interrupted, and another program has rewritten "
                    "the folder since; nothing was changed, and its old bytes from "
                    "offset " +
                        std::to_string(h.start) + " are in " + place +
                        " (remove it to go on with the folder as it is)"};
            }
            if (present) {
                interrupts_held held;
                if (!put_back(folder.fd.get(), journal.get(), h)) {
                    return failure_of(folder_path, errno);
                }
            }
        }
        journal.reset();
        if (!os_remove(place.c_str())) {
            return failure_of(place, errno);
        }
        os_sync_directory_of(place.c_str());
    }
    return std::nullopt;
}

}  // namespace quorlin
