// What the Windows parts of the platform layer share: the error number for
// a Win32 error, the handle behind a descriptor, and names as the
// wide-character API takes them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorlin::windows {

int errno_from_win32(DWORD error);
// Leaves the last Win32 error in errno; always false, for `return fail();`.
bool fail_with_last_error();

// The handle behind a runtime descriptor; INVALID_HANDLE_VALUE with EBADF.
HANDLE handle_of(int fd);

std::string utf8_of(std::wstring_view wide);
std::wstring wide_of(std::string_view text);
// A path's full form, as Windows resolves it against the working
// directory; empty when it cannot.
std::wstring full_path_of(const std::wstring& path);
// A UTF-8 name as the wide-character API takes it, in the \\?\ form
// where the full path reaches MAX_PATH.
std::wstring wide_path(std::string_view path);

// Whether creating `path` failed because its last component is longer than
// file systems take, 255 bytes: Windows says "not found" or "invalid name"
// for it, and Wine, which keeps names in UTF-8, says "not found" for one
// that only fits as UTF-16. Such a file is not there, and cannot be made.
bool name_too_long(std::string_view path, DWORD error);

// Opens with reading, writing and deletion shared; errno set on a failure.
HANDLE open_handle(const char* path, DWORD access, DWORD disposition);
// A runtime descriptor that owns h (closed on a failure, with EMFILE).
int fd_for_handle(HANDLE h, DWORD access);

// Where each write lands: at the handle's file pointer, at the file's end
// (atomically with respect to other writers), or from `offset` on.
enum class write_at { file_pointer, end, given_offset };
bool write_handle(HANDLE h, std::string_view data, write_at where, std::uint64_t offset = 0);

}  // namespace quorlin::windows
