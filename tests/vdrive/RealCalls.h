#pragma once
// The C library's own functions behind the ones this library puts in front of them, for the
// paths and descriptors that are not virtual recorders and for the library's own files.

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

namespace vdrive::real {

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
int ioctl(int fd, unsigned long request, void* arg);
int stat(const char* path, struct stat* st);
FILE* fopen(const char* path, const char* mode);

} // namespace vdrive::real
