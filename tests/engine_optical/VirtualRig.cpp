// SPDX-License-Identifier: GPL-2.0-or-later
#include "VirtualRig.h"

#include "engine/libburn/LibburnEngine.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace rig {

// Puts virtual optical drives under the real libburn engine and reads back what a write left on
// them. Setup comes first: it writes the configuration to a temporary folder, loads the drives
// into this process and passes the file to the helper processes through an environment variable.
// An engine made afterwards finds those drives by scanning. The drive's number ties the parts
// together: drive 0 is the node /dev/sr0, its bytes are in sr0.disc and its last write parameters
// in sr0.disc.figures. The free functions start writes, collect tracks and build disc contents.
QString deviceName(int drive)
{
    return QStringLiteral("/dev/sr%1").arg(drive);
}

void startWrite(IDataImageXPtr job, const std::shared_ptr<engine::IDeviceX>& device, const QString& image,
                std::int32_t id, WriteOptions options)
{
    // After startWrites with takeFirst the device is already reserved, and this call is made all
    // the same. Every setting below has to be in place before WriteImage starts the job.
    device->ReserveDevice();
    job->put_TestWrite(engine::toWordBool(options.testWrite));
    job->put_Finalize(engine::toWordBool(options.finalize));
    job->put_BufferUnderrunProtection(engine::toWordBool(options.underrunProtection));
    job->put_ImageID(id);
    job->put_WriteMode(5);
    job->WriteImage(image, device);
}

std::vector<std::shared_ptr<engine::IDeviceX>> startWrites(engine::IDVDEngineX& burner, int count, const QString& image,
                                                           bool takeFirst)
{
    std::vector<std::shared_ptr<engine::IDeviceX>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(burner.GetDevice(std::int16_t(i)));
        if (takeFirst)
            devices.back()->ReserveDevice();
    }
    // A second loop, so that with takeFirst no write starts until every drive is taken. Drive 0
    // writes under image ID 1.
    for (int i = 0; i < count; ++i)
        startWrite(burner.CreateDataImage(), devices[std::size_t(i)], image, i + 1);
    return devices;
}

QByteArray driveSection(int drive, const QByteArray& lines)
{
    // The closing newline lets sections be joined by simple appending; lines that already end in
    // one just leave a blank line between sections.
    return "[Drive" + QByteArray::number(drive) + "]\n" + lines + "\n";
}

std::vector<std::shared_ptr<engine::ITrackInfoX>> tracksOf(engine::IDeviceX& device)
{
    std::vector<std::shared_ptr<engine::ITrackInfoX>> tracks;
    const int count = device.get_MediaInfo()->get_TrackCount();
    // Track numbers start at 1. One unreadable track discards those already collected, so a caller
    // never gets a partial list.
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<engine::ITrackInfoX> t;
        if (!engine::fromWordBool(device.GetTrackInfo(static_cast<std::int16_t>(i), t)))
            return {};
        tracks.push_back(t);
    }
    return tracks;
}

QByteArray fileSystemStart(const char* kind)
{
    QByteArray bytes(64 * 1024, '\0');
    // Any other kind, not just "fat", gets the FAT boot sector.
    if (QByteArray(kind) == "ext2") {
        // The superblock at 1024: its magic 0xEF53 at offset 56, a block count, a volume name.
        bytes[1024 + 4] = 0x40;
        // The magic is stored low byte first, so 0x53 comes before 0xEF.
        bytes[1024 + 56] = char(0x53);
        bytes[1024 + 57] = char(0xEF);
        bytes.replace(1024 + 120, 6, "backup");
    } else {
        // A FAT boot sector: jump, OEM name, 2048-byte sectors, the type string and the signature.
        bytes.replace(0, 11, "\xEB\x3C\x90MSWIN4.1");
        // Also low byte first: 0x00 and 0x08 make 0x0800, which is 2048.
        bytes[11] = 0x00;
        bytes[12] = 0x08;
        // Padded to exactly 8 characters, so the replacement keeps the array's length and the
        // signature stays at offset 510.
        bytes.replace(54, 8, "FAT16   ");
        bytes[510] = 0x55;
        bytes[511] = char(0xAA);
    }
    return bytes;
}

VirtualRig::VirtualRig() = default;

VirtualRig::~VirtualRig()
{
    // Runs before the member folder is destroyed, so the drives stop while their files still
    // exist. The variable goes too, or later helpers would be pointed at a deleted file.
    vdrive::stop();
    qunsetenv("QUORVEL_VDRIVES");
}

bool VirtualRig::setUp(const QByteArray& configuration, QString* error)
{
    const QString path = m_dir.filePath(QStringLiteral("vdrives.ini"));
    QFile file(path);
    // A file that cannot be written returns false with the error text untouched; only a refused
    // configuration fills it in.
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration) != configuration.size())
        return false;
    // Closing flushes the buffered text, which must be on disk before the drives read it by path.
    file.close();
    std::string why;
    const bool ok = vdrive::use(path.toStdString(), true, &why);
    if (!ok && error)
        *error = QString::fromStdString(why);
    // The engine's recorder helpers are other processes: they take the same drives, and the
    // discs as this process left them in their state files.
    if (ok)
        qputenv("QUORVEL_VDRIVES", path.toLocal8Bit());
    return ok;
}

std::unique_ptr<engine::IDVDEngineX> VirtualRig::engine(QString* reason, std::chrono::milliseconds cancelDeadline) const
{
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = true;
    options.cancelDeadline = cancelDeadline;
    QString why;
    auto e = engine::createLibburnEngine({}, options, &why);
    // Overwritten on success as well, so the returned pointer, not this text, tells whether there
    // is an engine.
    if (reason)
        *reason = why;
    if (e)
        e->ScanDevices(engine::WordFalse);
    return e;
}

QString VirtualRig::backing(int drive) const
{
    return m_dir.filePath(QStringLiteral("sr%1.disc").arg(drive));
}

QByteArray VirtualRig::discBytes(int drive, qint64 bytes) const
{
    QFile f(backing(drive));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(bytes);
}

bool VirtualRig::putBytes(int drive, const QByteArray& bytes) const
{
    // ReadWrite does not truncate, so bytes beyond the new ones stay as they were. WriteOnly would
    // empty the disc first.
    QFile f(backing(drive));
    return f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size();
}

std::optional<vdrive::DiscState> VirtualRig::disc(int drive) const
{
    return vdrive::discOf(deviceName(drive).toStdString());
}

std::optional<vdrive::WriteParameters> VirtualRig::lastWriteParameters(int drive) const
{
    QFile f(backing(drive) + QStringLiteral(".figures"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<int> bufe;
    std::optional<int> multiSession;
    for (const QByteArray& line : f.readAll().split('\n')) {
        bool ok = false;
        // For "bufe=1" this parses "1". Without an equals sign the index is -1, so the whole line
        // is parsed, and the prefix checks below drop it.
        const int value = line.mid(line.indexOf('=') + 1).toInt(&ok);
        if (ok && line.startsWith("bufe="))
            bufe = value;
        else if (ok && line.startsWith("multisession="))
            multiSession = value;
    }
    // Both values are required; one alone counts as no parameters.
    if (!bufe || !multiSession)
        return std::nullopt;
    vdrive::WriteParameters page;
    page.bufferUnderrunFree = *bufe != 0;
    page.multiSession = *multiSession;
    return page;
}

bool VirtualRig::freeForOthers(int drive) const
{
    const QByteArray node = deviceName(drive).toLocal8Bit();
    // O_NDELAY lets the open succeed with no disc in the drive, so an empty drive can count as
    // free. Any failure, a missing node included, reads as not free.
    const int fd = ::open(node.constData(), O_RDWR | O_EXCL | O_NDELAY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace rig
