// SPDX-License-Identifier: GPL-2.0-or-later
// The C library calls libburn makes to find and drive optical recorders, answered for the virtual
// ones and passed on to the C library for everything else. Debian's libburn calls open,
// __open_2, close, ioctl, __xstat, __lxstat, __fxstat and fopen; a libburn or a program built
// against newer headers calls the plain and 64-bit stat functions and open64, so those are here
// too.

// The functions are defined under their own names, not the 64-bit aliases the build asks for.
#undef _FILE_OFFSET_BITS

#include "Registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>

using namespace vdrive;

namespace {

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void fakeNode(const Drive& drive, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    const int n = drive.config().number;
    st->st_mode = S_IFBLK | 0660;
    st->st_rdev = makedev(11, static_cast<unsigned>(n));
    st->st_dev = makedev(0, 5);
    st->st_ino = 0x51000 + static_cast<unsigned>(n);
    st->st_nlink = 1;
    st->st_blksize = 2048;
}

// The virtual recorder at the path, or nullptr; `refused` (with errno ENOENT) for another optical
// node of the machine, which must not be seen.
Drive* virtualAt(const char* path, bool* refused)
{
    Drive* drive = driveAtPath(path, refused);
    if (*refused)
        errno = ENOENT;
    return drive;
}

// After a command the drive may still be carrying out (START STOP UNIT, CLOSE TRACK/SESSION,
// SYNCHRONIZE CACHE, FORMAT UNIT, BLANK), libburn sleeps half a second before its first TEST UNIT
// READY (spc_wait_unit_attention, polling twice a second), which a real drive needs. A virtual
// drive that has already finished answers that TEST UNIT READY the same at once, so the sleep is
// not made: it was most of the time the tests on virtual drives took. A drive still busy keeps
// the sleep, and so do libburn's other sleeps (0.500001 s after a failed write, for one, lets its
// worker threads part in order).
thread_local Drive* t_afterImmediateCommand = nullptr;
constexpr useconds_t kFirstPollWait = 500000;

bool isImmediateCommand(std::uint8_t op)
{
    return op == 0x1B || op == 0x5B || op == 0x35 || op == 0x04 || op == 0xA1;
}

// -1 with errno, 0 with the node, or 1 when the path is not a virtual recorder's.
int statVirtual(const char* path, struct stat* st)
{
    bool refused = false;
    Drive* drive = virtualAt(path, &refused);
    if (!drive)
        return refused ? -1 : 1;
    fakeNode(*drive, st);
    return 0;
}

// -1 with errno, a descriptor, or -2 when the path is not a virtual recorder's.
int openVirtual(const char* path, int flags)
{
    bool refused = false;
    Drive* drive = virtualAt(path, &refused);
    if (!drive)
        return refused ? -1 : -2;
    const int fd = drive->openNode(flags);
    if (fd >= 0)
        rememberDescriptor(fd, drive);
    return fd;
}

mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int scsiGeneric(Drive& drive, sg_io_hdr_t* io)
{
    if (!io || io->interface_id != 'S') {
        errno = EINVAL;
        return -1;
    }
    Command c;
    c.cdb = io->cmdp;
    c.cdbLength = io->cmd_len;
    c.data = static_cast<std::uint8_t*>(io->dxferp);
    c.dataLength = io->dxferp ? io->dxfer_len : 0;
    c.toDevice = io->dxfer_direction == SG_DXFER_TO_DEV;
    c.timeoutMs = io->timeout;
    if (!c.cdb || c.cdbLength < 6) {
        errno = EINVAL;
        return -1;
    }
    Sense sense;
    int host = 0;
    if (drive.execute(c, &sense, &host) != 0)
        return -1;
    t_afterImmediateCommand = isImmediateCommand(c.op()) ? &drive : nullptr;
    io->host_status = static_cast<unsigned short>(host);
    io->resid = 0;
    io->duration = 0;
    io->info = 0;
    io->sb_len_wr = 0;
    io->status = io->masked_status = 0;
    io->driver_status = 0;
    if (host == 0 && !sense.ok()) {
        io->status = 0x02; // CHECK CONDITION
        io->masked_status = 0x01;
        io->driver_status = 0x08;
        io->info = SG_INFO_CHECK;
        std::uint8_t bytes[18] = {0x70, 0, sense.key, 0, 0, 0, 0, 10};
        bytes[12] = sense.asc;
        bytes[13] = sense.ascq;
        if (sense.progressValid) {
            bytes[15] = 0x80;
            bytes[16] = static_cast<std::uint8_t>(sense.progress >> 8);
            bytes[17] = static_cast<std::uint8_t>(sense.progress);
        }
        if (io->sbp && io->mx_sb_len) {
            const unsigned n = io->mx_sb_len < sizeof bytes ? io->mx_sb_len : sizeof bytes;
            std::memcpy(io->sbp, bytes, n);
            io->sb_len_wr = static_cast<unsigned char>(n);
        }
    } else if (host != 0) {
        io->info = SG_INFO_CHECK;
    }
    return 0;
}

int driveIoctl(Drive& drive, unsigned long request, void* arg)
{
    switch (request) {
    case SG_IO: return scsiGeneric(drive, static_cast<sg_io_hdr_t*>(arg));
    case CDROM_DRIVE_STATUS: {
        if (!drive.nodeExists()) {
            errno = ENODEV;
            return -1;
        }
        const DiscState disc = drive.disc();
        return disc.trayOpen ? CDS_TRAY_OPEN : disc.medium == Medium::None ? CDS_NO_DISC : CDS_DISC_OK;
    }
    case CDROM_MEDIA_CHANGED:
        if (!drive.nodeExists()) {
            errno = ENODEV;
            return -1;
        }
        return drive.mediaChangedSinceLastAsked() ? 1 : 0;
    case SCSI_IOCTL_GET_BUS_NUMBER: *static_cast<int*>(arg) = 0; return 0;
    case SCSI_IOCTL_GET_IDLUN: {
        // Host 9, channel 0, target N, LUN 0: a distinct address per drive.
        int* idlun = static_cast<int*>(arg);
        idlun[0] = drive.config().number | (9 << 24);
        idlun[1] = 0;
        return 0;
    }
    default:
        // SG_GET_SCSI_ID and HDIO_GET_IDENTITY among others: not for an sr node.
        errno = ENOTTY;
        return -1;
    }
}

} // namespace

extern "C" {

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __xstat(int ver, const char* path, struct stat* st);
int __lxstat(int ver, const char* path, struct stat* st);
int __fxstat(int ver, int fd, struct stat* st);
int __xstat64(int ver, const char* path, struct stat64* st);
int __lxstat64(int ver, const char* path, struct stat64* st);
int __fxstat64(int ver, int fd, struct stat64* st);

// open and open64 take a mode after the flags; the fortified __open_2 and __open64_2 take none.
#define VDRIVE_OPEN(name)                                                                                              \
    __attribute__((visibility("default"))) int name(const char* path, int flags, ...)                                  \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeArgument(flags, args);                                                                 \
        va_end(args);                                                                                                  \
        const int fd = openVirtual(path, flags);                                                                       \
        if (fd != -2)                                                                                                  \
            return fd;                                                                                                 \
        static const auto fn = next<int (*)(const char*, int, ...)>(#name);                                            \
        return fn(path, flags, mode);                                                                                  \
    }
#define VDRIVE_OPEN_FORTIFIED(name)                                                                                    \
    __attribute__((visibility("default"))) int name(const char* path, int flags)                                       \
    {                                                                                                                  \
        const int fd = openVirtual(path, flags);                                                                       \
        if (fd != -2)                                                                                                  \
            return fd;                                                                                                 \
        static const auto fn = next<int (*)(const char*, int)>(#name);                                                 \
        return fn(path, flags);                                                                                        \
    }

VDRIVE_OPEN(open)
VDRIVE_OPEN(open64)
VDRIVE_OPEN_FORTIFIED(__open_2)
VDRIVE_OPEN_FORTIFIED(__open64_2)

__attribute__((visibility("default"))) int close(int fd)
{
    if (Drive* drive = forgetDescriptor(fd)) {
        drive->nodeClosed(fd);
        t_afterImmediateCommand = nullptr;
    }
    static const auto fn = next<int (*)(int)>("close");
    return fn(fd);
}

__attribute__((visibility("default"))) int usleep(useconds_t microseconds)
{
    Drive* drive = std::exchange(t_afterImmediateCommand, nullptr);
    if (drive && microseconds == kFirstPollWait && !drive->settling())
        return 0;
    static const auto fn = next<int (*)(useconds_t)>("usleep");
    return fn(microseconds);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (Drive* drive = driveOfDescriptor(fd))
        return driveIoctl(*drive, request, arg);
    static const auto fn = next<int (*)(int, unsigned long, ...)>("ioctl");
    return fn(fd, request, arg);
}

// libburn reads /proc/sys/dev/cdrom/info with fopen, never a device node.
#define VDRIVE_FOPEN(name)                                                                                             \
    __attribute__((visibility("default"))) FILE* name(const char* path, const char* mode)                              \
    {                                                                                                                  \
        bool hidden = false;                                                                                           \
        if (driveAtPath(path, &hidden) || hidden) {                                                                    \
            errno = ENOENT;                                                                                            \
            return nullptr;                                                                                            \
        }                                                                                                              \
        static const auto fn = next<FILE* (*)(const char*, const char*)>(#name);                                       \
        return fn(path, mode);                                                                                         \
    }

VDRIVE_FOPEN(fopen)
VDRIVE_FOPEN(fopen64)

__attribute__((visibility("default"))) ssize_t readlink(const char* path, char* buffer, size_t size)
{
    bool hidden = false;
    if (driveAtPath(path, &hidden) || hidden) {
        errno = hidden ? ENOENT : EINVAL; // a device node, not a link
        return -1;
    }
    static const auto fn = next<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return fn(path, buffer, size);
}

#define VDRIVE_PATH_STAT(name, type, ...)                                                                              \
    __attribute__((visibility("default"))) int name(__VA_ARGS__)                                                       \
    {                                                                                                                  \
        struct stat node;                                                                                              \
        const int r = statVirtual(path, &node);                                                                        \
        if (r <= 0) {                                                                                                  \
            if (r == 0)                                                                                                \
                std::memcpy(st, &node, sizeof node);                                                                   \
            return r;                                                                                                  \
        }                                                                                                              \
        static const auto fn = next<decltype(&name)>(#name);                                                           \
        return VDRIVE_FORWARD;                                                                                         \
    }

#define VDRIVE_FORWARD fn(path, st)
VDRIVE_PATH_STAT(stat, struct stat, const char* path, struct stat* st)
VDRIVE_PATH_STAT(lstat, struct stat, const char* path, struct stat* st)
VDRIVE_PATH_STAT(stat64, struct stat64, const char* path, struct stat64* st)
VDRIVE_PATH_STAT(lstat64, struct stat64, const char* path, struct stat64* st)
#undef VDRIVE_FORWARD
#define VDRIVE_FORWARD fn(ver, path, st)
VDRIVE_PATH_STAT(__xstat, struct stat, int ver, const char* path, struct stat* st)
VDRIVE_PATH_STAT(__lxstat, struct stat, int ver, const char* path, struct stat* st)
VDRIVE_PATH_STAT(__xstat64, struct stat64, int ver, const char* path, struct stat64* st)
VDRIVE_PATH_STAT(__lxstat64, struct stat64, int ver, const char* path, struct stat64* st)
#undef VDRIVE_FORWARD

#define VDRIVE_FD_STAT(name, type, forward, ...)                                                                       \
    __attribute__((visibility("default"))) int name(__VA_ARGS__)                                                       \
    {                                                                                                                  \
        if (Drive* drive = driveOfDescriptor(fd)) {                                                                    \
            struct stat node;                                                                                          \
            fakeNode(*drive, &node);                                                                                   \
            std::memcpy(st, &node, sizeof node);                                                                       \
            return 0;                                                                                                  \
        }                                                                                                              \
        static const auto fn = next<decltype(&name)>(#name);                                                           \
        return forward;                                                                                                \
    }

VDRIVE_FD_STAT(fstat, struct stat, fn(fd, st), int fd, struct stat* st)
VDRIVE_FD_STAT(fstat64, struct stat64, fn(fd, st), int fd, struct stat64* st)
VDRIVE_FD_STAT(__fxstat, struct stat, fn(ver, fd, st), int ver, int fd, struct stat* st)
VDRIVE_FD_STAT(__fxstat64, struct stat64, fn(ver, fd, st), int ver, int fd, struct stat64* st)

} // extern "C"

static_assert(sizeof(struct stat) == sizeof(struct stat64), "the stat structures of amd64 are one");
