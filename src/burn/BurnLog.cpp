// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/BurnLog.h"

#include "settings/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burn {

namespace {

QJsonValue knownNumber(std::int64_t value)
{
    return value < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(value));
}

QJsonValue knownSeconds(double seconds)
{
    return seconds < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(std::round(seconds * 1000) / 1000);
}

// Bytes over seconds, for a stage that took measurable time.
QJsonValue rate(double bytes, double seconds)
{
    return seconds > 0 ? QJsonValue(std::round(bytes / seconds)) : QJsonValue(QJsonValue::Null);
}

// What a verify read: the image's length when it passed, up to the block it stopped at when it
// failed there.
double bytesVerified(const DiscRecord& r)
{
    if (r.verify == VerifyResult::Failed && r.verifyFailedBlock >= 0)
        return static_cast<double>(r.verifyFailedBlock) * 2048.0;
    return static_cast<double>(r.imageBytes);
}

QString errnoText(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}


// Holds an exclusive flock on the file while it lives. Another copy holds it only for the moment
// of its write; one that keeps it longer (stopped in a debugger, say) is waited for two seconds
// at most, and the lines are then appended without the lock: O_APPEND with a single write still
// keeps them whole on a local file system. So does a file system without locks.
class FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd)
    {
        // Measured on a steady clock: on a loaded machine a count of short sleeps lasts far longer
        // than it adds up to.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (true) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FileLock()
    {
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
    }
    bool locked() const { return m_locked; }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
    bool m_locked = false;
};

// Writes the lines at the end of the open log, under its lock.
bool appendLocked(int fd, QByteArray lines, QString* reason)
{
    FileLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *reason = errnoText("fstat", errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        return false;
    }
    // A copy that died in the middle of a line left it unfinished: end it, so that our first
    // line is a line of its own (a reader skips the broken one).
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            lines.prepend('\n');
    }
    // On the disk before the lock goes: a crash, or the machine's power, a moment later must
    // not take a finished disc's record with it.
    if (settings::writeAll(fd, lines)) {
        // EINVAL: a file that cannot be synced (a special file system); the lines are written.
        if (::fdatasync(fd) == 0 || errno == EINVAL)
            return true;
        *reason = errnoText("fdatasync", errno);
        return false;
    }
    const int error = errno;
    // Part of the lines may be in the file (a full disk): cut them off again, so that the next
    // append does not continue a broken line. Under the lock nobody else appended meanwhile;
    // without it, the next append ends the broken line instead.
    if (lock.locked() && ::ftruncate(fd, st.st_size) != 0)
        qWarning().noquote() << "quorvel: could not cut back a broken line of the record of burns:"
                             << QString::fromLocal8Bit(std::strerror(errno));
    *reason = errnoText("write", error);
    return false;
}

} // namespace

const QList<RecordField>& recordFields()
{
    static const QList<RecordField> fields = {
        {"slot", [](const DiscRecord& r) { return QJsonValue(r.slot); }},
        {"drive_name", [](const DiscRecord& r) { return QJsonValue(r.driveName); }},
        {"device", [](const DiscRecord& r) { return QJsonValue(r.device); }},
        {"disc_type", [](const DiscRecord& r) { return QJsonValue(r.discType); }},
        {"capacity_bytes", [](const DiscRecord& r) { return knownNumber(r.capacityBytes); }},
        {"image_path", [](const DiscRecord& r) { return QJsonValue(r.imagePath); }},
        {"image_bytes", [](const DiscRecord& r) { return QJsonValue(qint64(r.imageBytes)); }},
        {"image_sha256", [](const DiscRecord& r) { return QJsonValue(r.imageSha256); }},
        {"test_mode", [](const DiscRecord& r) { return QJsonValue(r.settings.TestMode); }},
        {"eject", [](const DiscRecord& r) { return QJsonValue(r.settings.Eject); }},
        {"finalize", [](const DiscRecord& r) { return QJsonValue(r.settings.Finalize); }},
        {"buffer_protect", [](const DiscRecord& r) { return QJsonValue(r.settings.BufferProtect); }},
        {"verify_requested", [](const DiscRecord& r) { return QJsonValue(r.settings.Verify); }},
        {"started", [](const DiscRecord& r) { return timeValue(r.started); }},
        {"ended", [](const DiscRecord& r) { return timeValue(r.ended); }},
        {"bytes_written", [](const DiscRecord& r) { return QJsonValue(qint64(r.bytesWritten)); }},
        {"average_bytes_per_second", [](const DiscRecord& r) { return QJsonValue(r.averageBytesPerSecond); }},
        {"outcome", [](const DiscRecord& r) { return QJsonValue(outcomeWord(r.outcome)); }},
        {"outcome_text", [](const DiscRecord& r) { return QJsonValue(r.outcomeText); }},
        {"verify", [](const DiscRecord& r) { return QJsonValue(verifyWord(r.verify)); }},
        {"verify_failed_block", [](const DiscRecord& r) { return knownNumber(r.verifyFailedBlock); }},
        {"disc_sha256", [](const DiscRecord& r) { return QJsonValue(r.discSha256); }},
        {"write_seconds", [](const DiscRecord& r) { return knownSeconds(r.writeSeconds); }},
        {"write_bytes_per_second",
         [](const DiscRecord& r) { return rate(static_cast<double>(r.bytesWritten), r.writeSeconds); }},
        {"verify_seconds", [](const DiscRecord& r) { return knownSeconds(r.verifySeconds); }},
        {"verify_bytes_per_second", [](const DiscRecord& r) { return rate(bytesVerified(r), r.verifySeconds); }},
        {"record_version", [](const DiscRecord&) { return QJsonValue(RecordVersion); }},
    };
    return fields;
}

QString outcomeWord(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pending: return QStringLiteral("pending");
    case Outcome::Completed: return QStringLiteral("completed");
    case Outcome::Failed: return QStringLiteral("failed");
    case Outcome::Cancelled: return QStringLiteral("cancelled");
    case Outcome::Refused: return QStringLiteral("refused");
    case Outcome::Interrupted: return QStringLiteral("interrupted");
    }
    return QStringLiteral("unknown");
}

QString verifyWord(VerifyResult result)
{
    switch (result) {
    case VerifyResult::NotRun: return QStringLiteral("not_run");
    case VerifyResult::Passed: return QStringLiteral("passed");
    case VerifyResult::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("unknown");
}

QJsonValue timeValue(const QDateTime& time)
{
    if (!time.isValid())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(time.toUTC().toString(Qt::ISODateWithMs));
}

QByteArray burnLogLines(std::span<const DiscRecord> records)
{
    QByteArray lines;
    // Written field by field (a QJsonObject would sort the names) so that every line lists its
    // fields in the documented order. Compact JSON escapes every control character, so a line
    // holds exactly one record.
    for (const DiscRecord& record : records) {
        char separator = '{';
        for (const RecordField& field : recordFields()) {
            const QByteArray value = QJsonDocument(QJsonArray{field.value(record)}).toJson(QJsonDocument::Compact);
            lines += separator;
            lines += '"';
            lines += field.name;
            lines += "\":";
            lines += value.mid(1, value.size() - 2); // without the array's brackets
            separator = ',';
        }
        lines += "}\n";
    }
    return lines;
}

std::optional<DiscRecord> recordFromJson(const QJsonObject& o)
{
    static const QMap<QString, Outcome> outcomes = {
        {QStringLiteral("pending"), Outcome::Pending}, {QStringLiteral("completed"), Outcome::Completed},
        {QStringLiteral("failed"), Outcome::Failed},   {QStringLiteral("cancelled"), Outcome::Cancelled},
        {QStringLiteral("refused"), Outcome::Refused}, {QStringLiteral("interrupted"), Outcome::Interrupted},
    };
    static const QMap<QString, VerifyResult> verifies = {
        {QStringLiteral("not_run"), VerifyResult::NotRun},
        {QStringLiteral("passed"), VerifyResult::Passed},
        {QStringLiteral("failed"), VerifyResult::Failed},
    };
    const QString outcome = o.value(QLatin1String("outcome")).toString();
    const QString verify = o.value(QLatin1String("verify")).toString();
    if (!outcomes.contains(outcome) || !verifies.contains(verify) || !o.value(QLatin1String("slot")).isDouble())
        return std::nullopt;
    auto number = [&o](const char* name, std::int64_t unknown) {
        const QJsonValue v = o.value(QLatin1String(name));
        return v.isDouble() ? static_cast<std::int64_t>(v.toDouble()) : unknown;
    };
    auto seconds = [&o](const char* name) {
        const QJsonValue v = o.value(QLatin1String(name));
        return v.isDouble() ? v.toDouble() : -1.0;
    };
    auto time = [&o](const char* name) {
        QDateTime t = QDateTime::fromString(o.value(QLatin1String(name)).toString(), Qt::ISODateWithMs);
        return t.isValid() ? t.toUTC() : QDateTime();
    };
    auto text = [&o](const char* name) { return o.value(QLatin1String(name)).toString(); };
    auto flag = [&o](const char* name) { return o.value(QLatin1String(name)).toBool(); };
    DiscRecord r;
    r.slot = static_cast<int>(number("slot", 0));
    r.driveName = text("drive_name");
    r.device = text("device");
    r.discType = text("disc_type");
    r.capacityBytes = number("capacity_bytes", -1);
    r.imagePath = text("image_path");
    r.imageBytes = number("image_bytes", 0);
    r.imageSha256 = text("image_sha256");
    r.settings.TestMode = flag("test_mode");
    r.settings.Eject = flag("eject");
    r.settings.Finalize = flag("finalize");
    r.settings.BufferProtect = flag("buffer_protect");
    r.settings.Verify = flag("verify_requested");
    r.started = time("started");
    r.ended = time("ended");
    r.bytesWritten = number("bytes_written", 0);
    r.averageBytesPerSecond = o.value(QLatin1String("average_bytes_per_second")).toDouble();
    r.outcome = outcomes.value(outcome);
    r.outcomeText = text("outcome_text");
    r.verify = verifies.value(verify);
    r.verifyFailedBlock = number("verify_failed_block", -1);
    r.discSha256 = text("disc_sha256");
    r.writeSeconds = seconds("write_seconds");
    r.verifySeconds = seconds("verify_seconds");
    return r;
}

std::optional<DiscRecord> recordFromLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return recordFromJson(document.object());
}

QString burnLogPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/quorvel/burns.jsonl");
}

bool appendToBurnLog(const QString& path, std::span<const DiscRecord> records, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    if (records.empty())
        return true;
    const QByteArray lines = burnLogLines(records);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QString reason;
    if (!settings::createMissingFolders(folder, &reason))
        return fail(reason);

    // Read and write: the last byte is read to see whether a line was left unfinished.
    // O_NONBLOCK: a FIFO put where the log belongs must not hang the burn's end.
    const int fd = ::open(file.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return fail(errnoText("open", errno));
    // Run as root in the user's folder (sudo), a new log goes to that user.
    if (const std::optional<settings::FileAttributes> owner = settings::newFileAttributes(folder)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == 0 && st.st_size == 0)
            if (::fchown(fd, owner->owner, owner->group) != 0)
                qWarning().noquote() << "quorvel: cannot give the record of burns to its folder's owner:"
                                     << QString::fromLocal8Bit(std::strerror(errno));
    }
    const bool written = appendLocked(fd, lines, &reason);
    if (::close(fd) != 0 && written)
        return fail(errnoText("close", errno));
    return written || fail(reason);
}

bool recordBurn(std::span<const DiscRecord> records)
{
    QString error;
    if (appendToBurnLog(burnLogPath(), records, &error))
        return true;
    qWarning().noquote() << "quorvel: cannot add to the record of burns:" << error;
    return false;
}

} // namespace burn
