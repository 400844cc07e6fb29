// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The C library's own open and close, for the library's own files (state, lock and backing
// files), which must never come back through the functions this library stands in front of.

#include <sys/types.h>

namespace vdrive::real {

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);

} // namespace vdrive::real
