// SPDX-License-Identifier: GPL-2.0-or-later
// Loaded with LD_PRELOAD into the recorder helpers: every pread of the file that
// QUORVEL_UNREADABLE_FILE names fails with EIO, as reads of a failing disk do, so that a test can
// give the engine a pseudo-recorder whose content cannot be read back. Plain read() goes through,
// so libblkid's probe still sees the bytes and the failure reaches the engine's own read alone.

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h> // not <unistd.h>: a large-file build renames its pread to pread64

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

bool isTheUnreadableFile(int fd)
{
    const char* path = std::getenv("QUORVEL_UNREADABLE_FILE");
    struct stat named {};
    struct stat opened {};
    // Compared on every call: the file may be created, or replaced, after the helper started.
    return path && ::stat(path, &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino;
}

ssize_t failOrPass(const char* name, int fd, void* buffer, size_t count, off_t offset)
{
    // Looked up on each call: the first one may come from a constructor that runs before ours.
    if (isTheUnreadableFile(fd)) {
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, name));
    return real(fd, buffer, count, offset);
}

} // namespace

extern "C" {

// On 64-bit glibc both names are the same call; a program reaches it by either.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    return failOrPass("pread", fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    return failOrPass("pread64", fd, buffer, count, offset);
}

// What a fortified build calls where it knows the buffer's size.
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t)
{
    return failOrPass("pread", fd, buffer, count, offset);
}

ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t offset, size_t)
{
    return failOrPass("pread64", fd, buffer, count, offset);
}

} // extern "C"
