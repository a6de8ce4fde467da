// Keeping runs that change a folder apart from each other and from readers.
#pragma once

namespace quorlin {

// Keeps every other writer of `path` out until this process ends; a writer
// calls it before it opens the folder, and may wait here. Windows needs it:
// a file is replaced there only while nobody holds it open, so a deletion
// must give up its file lock before its replace, and this keeps the other
// writers out through that gap. Nothing is held open while waiting, so the
// holder's replace can go ahead. Elsewhere the file lock alone does it, and
// this does nothing. False with errno on a failure.
bool os_keep_other_writers_out(const char* path);

enum class lock_status { locked, unsupported, failed };
// Waits for a whole-file lock on fd, shared or exclusive; `unsupported`
// where the file system has none.
lock_status os_lock(int fd, bool exclusive);

}  // namespace quorlin
