// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/DriveScan.h"

#include "engine/libburn/PseudoTarget.h"

#include <libburn/libburn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace engine::lb {

namespace {

QString trimmed(const char* text)
{
    return QString::fromLatin1(text).simplified();
}

QString driveName(const burn::burn_drive_info& info, const QString& where)
{
    const QString model = QStringList{trimmed(info.vendor), trimmed(info.product)}.join(QLatin1Char(' ')).simplified();
    return QStringLiteral("%1 (%2)").arg(model, where);
}

QString readTrimmed(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(256)).simplified() : QString();
}

bool hasAnyProfile(burn::burn_drive* drive, std::initializer_list<int> wanted)
{
    int count = 0;
    int profiles[64] = {};
    char current[64] = {};
    burn::burn_drive_get_all_profiles(drive, &count, profiles, current);
    for (int i = 0; i < count && i < 64; ++i)
        for (int w : wanted)
            if (profiles[i] == w)
                return true;
    return false;
}

} // namespace

std::vector<DriveIdentity> scanOpticalDrives(MessagePump& pump, QString* error)
{
    std::vector<DriveIdentity> found;
    SyncActivity activity(pump);
    burn::burn_drive_clear_whitelist();
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int result = 0;
    // Not done yet means try again later: wait by sleeping, not by spinning on a core.
    while ((result = burn::burn_drive_scan(&infos, &count)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (result < 0) {
        activity.failed();
        *error = QStringLiteral("libburn could not scan for drives");
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        burn::burn_drive_info& info = infos[i];
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn::burn_drive_d_get_adr(info.drive, address) <= 0)
            continue;
        DriveIdentity id;
        id.kind = DriveKind::Optical;
        id.address = QString::fromLocal8Bit(address);
        id.name = driveName(info, id.address);
        id.writesPrimary = info.write_dvdr || info.write_dvdram ||
            hasAnyProfile(info.drive, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1A, 0x1B, 0x2B, 0x41, 0x42, 0x43});
        id.writesSecondary = info.write_cdr || info.write_cdrw || hasAnyProfile(info.drive, {0x09, 0x0A});
        found.push_back(id);
    }
    // Let every drive go: holding them would lock their trays and keep other programs out.
    for (unsigned int i = 0; i < count; ++i)
        burn::burn_drive_info_forget(&infos[i], 1);
    if (infos)
        burn::burn_drive_info_free(infos);
    addBusyOpticalDrives(found);
    return found;
}

void addBusyOpticalDrives(std::vector<DriveIdentity>& found)
{
    // libburn looks at /dev/sr0 ... /dev/sr31 and passes over every one it cannot open for
    // itself: a drive another program holds, or whose disc is mounted. Such a drive is still
    // the user's recorder, and it reads "Not ready" until it is free.
    for (int n = 0; n < 32; ++n) {
        const QString device = QStringLiteral("/dev/sr%1").arg(n);
        struct stat st {};
        if (::stat(device.toLocal8Bit().constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const bool listed = std::any_of(found.begin(), found.end(), [&](const DriveIdentity& id) {
            return id.address == device ||
                (!canonical.isEmpty() && QFileInfo(id.address).canonicalFilePath() == canonical);
        });
        if (listed)
            continue;
        DriveIdentity id;
        id.kind = DriveKind::Optical;
        id.address = device;
        const QString sysfs = QStringLiteral("/sys/block/sr%1/device/").arg(n);
        QString model =
            QStringList{readTrimmed(sysfs + QStringLiteral("vendor")), readTrimmed(sysfs + QStringLiteral("model"))}
                .join(QLatin1Char(' '))
                .simplified();
        if (model.isEmpty())
            model = QStringLiteral("Optical drive");
        id.name = QStringLiteral("%1 (%2)").arg(model, device);
        // What it writes is known only once it can be opened; until then it is offered for DVD.
        id.writesPrimary = true;
        found.push_back(id);
    }
}

DriveIdentity probePseudoRecorder(MessagePump& pump, const QString& path)
{
    DriveIdentity id;
    id.kind = DriveKind::Pseudo;
    id.path = path;
    id.address = QStringLiteral("stdio:") + path;
    // Listed whatever the probe finds: the user named the path, and a recorder that reads
    // "Not ready" says more than one that is silently missing.
    id.writesPrimary = true;
    id.writesSecondary = false;
    id.name = QStringLiteral("Pseudo-recorder (%1)").arg(path);
    if (lookAtTarget(path).kind == TargetKind::Refused)
        return id; // libburn need not look at what is never written

    SyncActivity activity(pump);
    QByteArray address = id.address.toLocal8Bit();
    burn::burn_drive_info* info = nullptr;
    if (burn::burn_drive_scan_and_grab(&info, address.data(), 0) == 1 && info) {
        if (burn::burn_drive_get_drive_role(info[0].drive) != 0)
            id.name = driveName(info[0], path);
        burn::burn_drive_release(info[0].drive, 0);
    } else {
        activity.failed();
    }
    if (info)
        burn::burn_drive_info_free(info);
    return id;
}

QStringList normalisePseudoPaths(const QStringList& paths, const QStringList& opticalAddresses)
{
    QStringList result;
    QStringList seen;
    for (const QString& raw : paths) {
        const QString trimmedPath = raw.trimmed();
        if (trimmedPath.isEmpty())
            continue;
        const QFileInfo info(trimmedPath);
        QString absolute = QDir::cleanPath(info.absoluteFilePath());
        // The same file reached by two names is one recorder: by a symbolic link, by a hard link
        // (the same device and inode), or as two nodes of one block device.
        struct stat st {};
        const QString canonical = info.exists() ? info.canonicalFilePath() : absolute;
        const QString parent = QFileInfo(QFileInfo(absolute).path()).canonicalFilePath();
        QString key =
            info.exists() ? canonical : (parent.isEmpty() ? absolute : parent + QLatin1Char('/') + info.fileName());
        if (::stat(QFile::encodeName(absolute).constData(), &st) == 0)
            key = S_ISBLK(st.st_mode) ? QStringLiteral("block %1").arg(st.st_rdev)
                                      : QStringLiteral("file %1:%2").arg(st.st_dev).arg(st.st_ino);
        if (seen.contains(key) || opticalAddresses.contains(canonical) || opticalAddresses.contains(absolute))
            continue;
        seen << key;
        result << absolute;
    }
    return result;
}

} // namespace engine::lb
