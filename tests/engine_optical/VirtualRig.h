// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Virtual optical recorders in a temporary folder for one test: the configuration file written
// from the text a test gives, the real libburn engine on them, and what a test looks at after a
// command (the disc's bytes, the tray, whether another program could open the drive).

#include "VirtualDrives.h"
#include "engine/Engine.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace rig {

using IDataImageXPtr = std::shared_ptr<engine::IDataImageX>;

class VirtualRig {
public:
    VirtualRig();
    ~VirtualRig();
    VirtualRig(const VirtualRig&) = delete;
    VirtualRig& operator=(const VirtualRig&) = delete;

    // Writes the configuration ([Drive0] ... sections) and puts it in use, every disc fresh.
    bool setUp(const QByteArray& configuration, QString* error = nullptr);
    // The real libburn engine that scans the machine's (here: the virtual) optical drives.
    // A write that has not ended `cancelDeadline` after its cancel has its helper ended (0: the
    // engine's own deadline).
    std::unique_ptr<engine::IDVDEngineX>
    engine(QString* reason = nullptr, std::chrono::milliseconds cancelDeadline = std::chrono::milliseconds(0)) const;

    QString folder() const { return m_dir.path(); }
    QString backing(int drive) const;
    // The first `bytes` bytes of drive N's disc.
    QByteArray discBytes(int drive, qint64 bytes) const;
    // Puts bytes onto drive N's disc from its start, before the engine looks at it.
    bool putBytes(int drive, const QByteArray& bytes) const;
    std::optional<vdrive::DiscState> disc(int drive) const;
    // The write parameters page drive N's last track was written under, whichever process
    // wrote it (the recorder helper does); empty before a track was written.
    std::optional<vdrive::WriteParameters> lastWriteParameters(int drive) const;
    // Whether another program could take the drive now: an exclusive open of its node succeeds.
    bool freeForOthers(int drive) const;

private:
    QTemporaryDir m_dir;
};

// "/dev/srN"
QString deviceName(int drive);
// "[DriveN]" and the lines of its keys.
QByteArray driveSection(int drive, const QByteArray& lines);
// The tracks the engine reports for the disc in the drive; empty if one cannot be read.
std::vector<std::shared_ptr<engine::ITrackInfoX>> tracksOf(engine::IDeviceX& device);
// The first 64 KiB of a freshly made "ext2" or "fat" file system, with nothing at block 16
// (32 KiB) that reads as an ISO 9660 or UDF descriptor.
QByteArray fileSystemStart(const char* kind);

struct WriteOptions {
    bool testWrite = false;
    bool finalize = true;
    bool underrunProtection = true;
};

// Starts a write of `image` to `device` as the burn worker does.
// Starts writes of `image` to the engine's first `count` drives, with image IDs 1 to count. With
// `takeFirst`, every drive is taken before the first write starts (taking one costs libburn about
// half a second), so that the writes start together, as after the burn's disc check.
std::vector<std::shared_ptr<engine::IDeviceX>> startWrites(engine::IDVDEngineX& burner, int count, const QString& image,
                                                           bool takeFirst = true);

void startWrite(IDataImageXPtr job, const std::shared_ptr<engine::IDeviceX>& device, const QString& image,
                std::int32_t id, WriteOptions options = {});

} // namespace rig
