// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/LibburnRuntime.h"

#include <libburn/libburn.h>

#include <cstdint>

namespace engine::lb {

namespace {
bool g_running = false; // guarded by libburnMutex()
// Address of drive number 0 and the distance between two drives; 0 when unknown.
std::intptr_t g_firstDrive = 0;
std::intptr_t g_driveStride = 0;
constexpr int kMaxDriveNumber = 4096;

// With no drive taken yet, the next two get numbers 0 and 1.
void learnDriveNumbering()
{
    g_firstDrive = 0;
    g_driveStride = 0;
    burn::burn_drive_info* first = nullptr;
    burn::burn_drive_info* second = nullptr;
    char address[] = "stdio:/dev/null";
    if (burn::burn_drive_scan_and_grab(&first, address, 0) == 1 &&
        burn::burn_drive_scan_and_grab(&second, address, 0) == 1) {
        const auto a = reinterpret_cast<std::intptr_t>(first[0].drive);
        const auto b = reinterpret_cast<std::intptr_t>(second[0].drive);
        if (b > a && b - a < (1 << 20)) {
            g_firstDrive = a;
            g_driveStride = b - a;
        }
    }
    for (burn::burn_drive_info* info : {second, first}) {
        if (!info)
            continue;
        burn::burn_drive_release(info[0].drive, 0);
        burn::burn_drive_info_free(info);
    }
    // What the two drives queued is nobody's concern.
    int code = 0;
    int osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    while (burn::burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) > 0) {}
}
} // namespace

int libburnDriveNumber(const burn::burn_drive* drive)
{
    if (!drive || g_driveStride <= 0)
        return -1;
    const std::intptr_t offset = reinterpret_cast<std::intptr_t>(drive) - g_firstDrive;
    if (offset < 0 || offset % g_driveStride != 0 || offset / g_driveStride >= kMaxDriveNumber)
        return -1;
    return static_cast<int>(offset / g_driveStride);
}

std::mutex& libburnMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<LibburnRuntime> LibburnRuntime::start(QString* reason)
{
    LibburnLock lock(libburnMutex());
    if (g_running) {
        if (reason)
            *reason = QStringLiteral("the libburn engine is already running in this process");
        return nullptr;
    }
    if (burn::burn_initialize() == 0) {
        if (reason)
            *reason = QStringLiteral("libburn could not be initialised (burn_initialize failed)");
        return nullptr;
    }
    // Queue everything down to DEBUG (the end of each write thread is announced there) and
    // print nothing: a GUI has no terminal, and errors belong in the row of their recorder.
    burn::burn_msgs_set_severities(const_cast<char*>("DEBUG"), const_cast<char*>("NEVER"),
                                   const_cast<char*>("libburn: "));
    learnDriveNumbering();
    // No burn_set_signal_handling(): its handlers would end the whole program on SIGINT.
    // The program's own handling (TerminationSignals.h) cancels the writes instead.
    g_running = true;
    return std::unique_ptr<LibburnRuntime>(new LibburnRuntime());
}

LibburnRuntime::~LibburnRuntime()
{
    LibburnLock lock(libburnMutex());
    burn::burn_finish();
    g_running = false;
}

} // namespace engine::lb
