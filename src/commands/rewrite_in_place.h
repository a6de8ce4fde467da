// Removing messages from a folder in its own file, and undoing a removal
// that was interrupted.
//
// The folder keeps its file: a delivery agent waiting for the folder's
// locks holds that file open, and appends to it once it has the locks, so
// the file must still be the folder then. Owner, group, mode, ACLs,
// extended attributes and hard links stay as they are for the same reason.
//
// Before the first byte of the folder is overwritten, a journal holds the
// folder's old bytes from the first removed message to its end, synced to
// disk with its directory, and a random mark is written into the folder
// just past its new end, among old bytes that the cut will take away. The
// new content is then copied from the journal, so nothing past the new end
// is read from the folder again. From then on:
// - the mark is there: the folder has not been cut to its new length yet,
//   so its old length still holds, and anything past it was appended
//   meanwhile. Undoing writes the old bytes back below the mark, then over
//   it, which leaves what follows as it is;
// - the mark is gone: the folder was cut to its new length (what follows it
//   was appended since), or the undoing got past it; either way the folder
//   is whole, and the journal is only removed.
// A journal that was not yet complete never saw the folder touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "folder_access.h"
#include "progress.h"

namespace quorlin {

struct byte_range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Removes `removed` (ascending, apart) from the locked folder of `size`
// bytes: the bytes after the first removed range move up over it, and the
// folder is cut to its new length. Nothing before the first removed range
// is written. On a failure the folder is put back as it was; where even
// that fails, the journal stays for the next command.
command_result remove_in_place(const std::string& folder_path, locked_folder& folder,
                               std::uint64_t size, const std::vector<byte_range>& removed,
                               progress_line& progress);

// Whether a journal of an interrupted removal is there for this folder, by
// a look at the two places it can be: beside the folder's file, or in the
// user's state directory where the folder's directory is not writable.
bool journal_present(const locked_folder& folder);

// Undoes an interrupted removal and removes its journal; for a folder
// locked to be changed.
command_result recover_interrupted_removal(const std::string& folder_path, locked_folder& folder);

}  // namespace quorlin
