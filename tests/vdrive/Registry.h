// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The virtual recorders in use and the descriptors open on them. Looked up without a lock on
// every call the library stands in front of; a configuration replaced by another is kept (never
// freed) so that a descriptor still open on one of its drives stays valid.

#include "Drive.h"

namespace vdrive {

struct Registry;

// The drive behind a device path, or nullptr. `hidden` tells whether the path is another optical
// device node of the machine that must not be seen while virtual recorders are in use.
Drive* driveAtPath(const char* path, bool* hidden);
Drive* driveOfDescriptor(int fd);
void rememberDescriptor(int fd, Drive* drive);
Drive* forgetDescriptor(int fd);
bool active();

} // namespace vdrive
