#include "RealCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vdrive::real {

namespace {

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

int open(const char* path, int flags, mode_t mode)
{
    // The system call itself: the C library's open may be a sanitizer's, which would come back
    // here, and this is used while the library holds its own locks.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int close(int fd)
{
    static const auto fn = next<int (*)(int)>("close");
    return fn(fd);
}

int ioctl(int fd, unsigned long request, void* arg)
{
    static const auto fn = next<int (*)(int, unsigned long, ...)>("ioctl");
    return fn(fd, request, arg);
}

int stat(const char* path, struct stat* st)
{
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

FILE* fopen(const char* path, const char* mode)
{
    static const auto fn = next<FILE* (*)(const char*, const char*)>("fopen");
    return fn(path, mode);
}

} // namespace vdrive::real
