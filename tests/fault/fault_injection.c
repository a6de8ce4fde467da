/* Preloaded into the program under test: makes the n-th call of one file
 * operation fail with a chosen error, so tests can walk every failure point
 * of a command. Standard input, output and error are never counted.
 *
 *   QUORLIN_FAULT_OP     read, write, pread, pwrite, fsync, close, rename,
 *                        ftruncate, copy, open, fchown, mmap (of a file),
 *                        link, unlink, fcntl, mkdir; interrupt: SIGINT right
 *                        after the n-th file created new (O_EXCL) exists;
 *                        shrink: the n-th mapping of a file succeeds, and
 *                        the file is then cut back to where the mapping
 *                        starts, as a writer that takes no lock would;
 *                        slow: every read, mapping and in-kernel copy of a
 *                        file takes QUORLIN_FAULT_N milliseconds longer;
 *                        kill: the process dies of SIGKILL just before the
 *                        n-th call of QUORLIN_FAULT_AT, as a power cut or
 *                        the OOM killer would end it;
 *                        pause: the process stops itself (SIGSTOP) just
 *                        before the n-th call of QUORLIN_FAULT_AT, after
 *                        creating the mark; SIGCONT lets the call go on
 *   QUORLIN_FAULT_AT     for kill and pause: one of the operations above,
 *                        or "any" to count the calls of all of them
 *   QUORLIN_FAULT_N      which call fails, from 1
 *   QUORLIN_FAULT_ERRNO  the error number it fails with (default EIO)
 *   QUORLIN_FAULT_MARK   a file created when the fault fired
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

static long calls;

static void make_mark(void) {
    const char* mark = getenv("QUORLIN_FAULT_MARK");
    if (mark != NULL) {
        int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
        int fd = real_open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
            real_close(fd);
        }
    }
}

/* Kill and pause act on the n-th call of QUORLIN_FAULT_AT (or of any
 * operation) and never make the call fail. */
static void maybe_stop(const char* op, const char* want, const char* n) {
    const char* at = getenv("QUORLIN_FAULT_AT");
    /* The two pseudo-operations are no calls of their own. */
    if (strcmp(op, "interrupt") == 0 || strcmp(op, "shrink") == 0) {
        return;
    }
    if (at == NULL || (strcmp(at, "any") != 0 && strcmp(at, op) != 0)) {
        return;
    }
    if (++calls != atol(n)) {
        return;
    }
    int saved = errno;
    make_mark();
    raise(strcmp(want, "kill") == 0 ? SIGKILL : SIGSTOP);
    errno = saved;
}

static int should_fail(const char* op) {
    const char* want = getenv("QUORLIN_FAULT_OP");
    const char* n = getenv("QUORLIN_FAULT_N");
    if (want == NULL || n == NULL) {
        return 0;
    }
    if (strcmp(want, "kill") == 0 || strcmp(want, "pause") == 0) {
        maybe_stop(op, want, n);
        return 0;
    }
    if (strcmp(want, op) != 0 || ++calls != atol(n)) {
        return 0;
    }
    make_mark();
    const char* number = getenv("QUORLIN_FAULT_ERRNO");
    errno = number != NULL ? atoi(number) : EIO;
    return 1;
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))
/* The calls that take a 64-bit offset: in a 32-bit program the plain name
 * is the one with a 32-bit offset. */
static void* real_large(const char* large, const char* plain) {
    void* found = dlsym(RTLD_NEXT, large);
    return found != NULL ? found : dlsym(RTLD_NEXT, plain);
}
#define REAL_LARGE(name, type) ((type)real_large(name "64", name))

/* A slow disk or network folder, for the progress line. */
static void slow_down(void) {
    const char* want = getenv("QUORLIN_FAULT_OP");
    const char* n = getenv("QUORLIN_FAULT_N");
    if (want != NULL && n != NULL && strcmp(want, "slow") == 0) {
        usleep((useconds_t)(atol(n) * 1000));
    }
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (fd > 2 && should_fail("read")) {
        return -1;
    }
    if (fd > 2) {
        slow_down();
    }
    return REAL("read", ssize_t (*)(int, void*, size_t))(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    if (fd > 2 && should_fail("write")) {
        return -1;
    }
    return REAL("write", ssize_t (*)(int, const void*, size_t))(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    if (fd > 2 && should_fail("pread")) {
        return -1;
    }
    if (fd > 2) {
        slow_down();
    }
    return REAL_LARGE("pread", ssize_t (*)(int, void*, size_t, off_t))(fd, buffer, size, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    if (fd > 2 && should_fail("pwrite")) {
        return -1;
    }
    return REAL_LARGE("pwrite", ssize_t (*)(int, const void*, size_t, off_t))(fd, buffer, size, offset);
}

int link(const char* from, const char* to) {
    if (should_fail("link")) {
        return -1;
    }
    return REAL("link", int (*)(const char*, const char*))(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (should_fail("link")) {
        return -1;
    }
    return REAL("linkat", int (*)(int, const char*, int, const char*, int))(from_dir, from, to_dir,
                                                                           to, flags);
}

int unlink(const char* path) {
    if (should_fail("unlink")) {
        return -1;
    }
    return REAL("unlink", int (*)(const char*))(path);
}

int mkdir(const char* path, mode_t mode) {
    if (should_fail("mkdir")) {
        return -1;
    }
    return REAL("mkdir", int (*)(const char*, mode_t))(path, mode);
}

/* Only the lock commands count: they are what a folder's locking does. */
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (fd > 2 && (command == F_SETLK || command == F_SETLKW || command == F_GETLK) &&
        should_fail("fcntl")) {
        return -1;
    }
    return REAL_LARGE("fcntl", int (*)(int, int, ...))(fd, command, argument);
}

int fsync(int fd) {
    if (fd > 2 && should_fail("fsync")) {
        return -1;
    }
    return REAL("fsync", int (*)(int))(fd);
}

int close(int fd) {
    if (fd > 2 && should_fail("close")) {
        int saved = errno;
        REAL("close", int (*)(int))(fd); /* Linux closes it all the same */
        errno = saved;
        return -1;
    }
    return REAL("close", int (*)(int))(fd);
}

int rename(const char* from, const char* to) {
    if (should_fail("rename")) {
        return -1;
    }
    return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int ftruncate(int fd, off_t size) {
    if (should_fail("ftruncate")) {
        return -1;
    }
    return REAL_LARGE("ftruncate", int (*)(int, off_t))(fd, size);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t size,
                        unsigned flags) {
    if (should_fail("copy")) {
        return -1;
    }
    slow_down();
    return REAL("copy_file_range", ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned))(
        in, in_offset, out, out_offset, size, flags);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (should_fail("open")) {
        return -1;
    }
    int fd = REAL_LARGE("open", int (*)(const char*, int, ...))(path, flags, mode);
    /* A Ctrl-C that lands the moment a new file exists. */
    int saved = errno;
    if (fd >= 0 && (flags & O_EXCL) && should_fail("interrupt")) {
        raise(SIGINT);
    }
    errno = saved;
    return fd;
}

/* Fails as it does for a process that may not give a file away. */
int fchown(int fd, uid_t owner, gid_t group) {
    if (should_fail("fchown")) {
        return -1;
    }
    return REAL("fchown", int (*)(int, uid_t, gid_t))(fd, owner, group);
}

/* Only mappings of files count: anonymous memory is not a file operation. */
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (fd > 2 && should_fail("mmap")) {
        return MAP_FAILED;
    }
    if (fd > 2) {
        slow_down();
    }
    void* mapped = REAL_LARGE("mmap", void* (*)(void*, size_t, int, int, int, off_t))(
        address, length, protection, flags, fd, offset);
    int saved = errno;
    if (fd > 2 && mapped != MAP_FAILED && should_fail("shrink")) {
        /* Through the descriptor's name: it may be open for reading only. */
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        if (truncate(path, offset) != 0) {
            perror("fault library: truncate");
        }
    }
    errno = saved;
    return mapped;
}
