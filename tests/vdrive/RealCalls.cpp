// SPDX-License-Identifier: GPL-2.0-or-later
#include "RealCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vdrive::real {

int open(const char* path, int flags, mode_t mode)
{
    // The system call itself: the C library's open may be a sanitizer's, which would come back
    // here, and this is used while the library holds its own locks.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int close(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
    return next(fd);
}

} // namespace vdrive::real
