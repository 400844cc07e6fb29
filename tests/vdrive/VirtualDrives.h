// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Virtual optical recorders for the tests: put in front of the C library (linked into a test
// program, or with LD_PRELOAD for a whole program), this library makes the device nodes of a
// configuration file (/dev/sr0 ...) exist for libburn and answers their SCSI commands from a
// model of an MMC drive and its disc. While a configuration is in use, no other optical drive
// of the machine is visible.
//
// A program started with QUORVEL_VDRIVES=<file> in its environment uses that file from the start,
// keeping the discs as the state files beside their backing files left them.

#include "DiscState.h"
#include "Drive.h"

#include <optional>
#include <string>

namespace vdrive {

// Puts the configuration in use, in place of any before it (whose drives must all be closed).
// With `fresh`, every disc is as the configuration describes it, else as its state file says.
bool use(const std::string& configPath, bool fresh, std::string* error);
// No virtual recorders any more: every device path reaches the machine again.
void stop();

// The disc and tray of a virtual recorder, as every process sees them (read from its state file).
std::optional<DiscState> discOf(const std::string& device);
// An operator at the recorder: takes its disc out (Medium::None) or puts a fresh disc in (blank,
// or appendable or closed as `status` says, with an empty backing file), the tray ending closed.
// Every process sees it from its next open of the drive; CDROM_DRIVE_STATUS and
// CDROM_MEDIA_CHANGED report it. False for an unknown recorder or while its tray is locked.
bool changeDisc(const std::string& device, Medium medium, DiscStatus status = DiscStatus::Blank);

// What this process has written to the recorder, and how.
std::optional<WriteFigures> figuresOf(const std::string& device);
// Device nodes of the recorder open in this process.
int openDescriptorsOf(const std::string& device);

} // namespace vdrive
