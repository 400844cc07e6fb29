// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/RecordKeeper.h"

#include "burn/BurnLog.h"
#include "settings/AtomicFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burn {

namespace {

void warn(const QString& what, const QString& detail)
{
    qWarning().noquote() << "quorvel: cannot add to the record of burns:" << what + QStringLiteral(": ") + detail;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Appends one record and says why it could not, once.
void append(const QString& logPath, const DiscRecord& record)
{
    QString error;
    if (!appendToBurnLog(logPath, std::span<const DiscRecord>(&record, 1), &error))
        qWarning().noquote() << "quorvel: cannot add to the record of burns:" << error;
}

// What an unfinished write becomes when its program is gone: the record as it started, ended at
// the mark's last change (the program's last sign of life for it), outcome interrupted.
DiscRecord interrupted(DiscRecord record, const QDateTime& lastSeen)
{
    record.outcome = Outcome::Interrupted;
    if (!record.ended.isValid())
        record.ended = lastSeen.toUTC();
    return record;
}

std::atomic<unsigned> markCounter{0};

QByteArray readAllAt(int fd)
{
    QByteArray all;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, offset)) > 0 && all.size() < (1 << 20)) {
        all.append(buffer, n);
        offset += n;
    }
    return all;
}

// Records the mark open at fd as interrupted, ended now, and removes it.
void interruptMark(const QString& logPath, int fd, const QByteArray& path)
{
    if (const std::optional<DiscRecord> record = recordFromLine(readAllAt(fd)))
        append(logPath, interrupted(*record, QDateTime::currentDateTimeUtc()));
    ::unlink(path.constData());
    ::close(fd);
}

} // namespace

QString RecordKeeper::unfinishedFolder(const QString& logPath)
{
    return QFileInfo(logPath).absolutePath() + QStringLiteral("/unfinished");
}

int RecordKeeper::recordInterrupted(const QString& logPath)
{
    const QString folder = unfinishedFolder(logPath);
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    int recorded = 0;
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held: its write is under way in a running program. Unlinked meanwhile: its program
        // ended it (or another start recorded it) before we took the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        if (const std::optional<DiscRecord> record = recordFromLine(readAllAt(fd))) {
            const QDateTime lastSeen = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
            append(logPath, interrupted(*record, lastSeen));
            ++recorded;
        }
        // A mark that holds no record (cut short by a crash as it was made) is no disc's.
        ::unlink(path.constData());
        ::close(fd);
    }
    return recorded;
}

RecordKeeper::RecordKeeper(QString logPath) : m_logPath(std::move(logPath))
{
    m_thread = std::thread([this] { run(); });
    post([this] { recordInterrupted(m_logPath); });
}

RecordKeeper::~RecordKeeper()
{
    // A write whose end never came (given up on, or the program closes under it) is interrupted.
    post([this] { interruptMarks(); });
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RecordKeeper::interruptMarks()
{
    for (auto& [slot, mark] : m_marks)
        interruptMark(m_logPath, mark.first, mark.second);
    m_marks.clear();
}

void RecordKeeper::interruptAll()
{
    post([this] { interruptMarks(); });
    flush();
}

void RecordKeeper::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void RecordKeeper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void RecordKeeper::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void RecordKeeper::started(int k, const DiscRecord& record)
{
    post([this, k, line = burnLogLines(std::span<const DiscRecord>(&record, 1))] {
        const QString folder = unfinishedFolder(m_logPath);
        QString reason;
        if (!settings::createMissingFolders(QFile::encodeName(folder), &reason)) {
            warn(folder, reason);
            return;
        }
        const QString name = QStringLiteral("%1-%2-%3").arg(::getpid()).arg(k).arg(markCounter.fetch_add(1));
        // Made under a name the scan passes over, locked, filled, and only then given the name it
        // looks for: a scan never takes a mark that is still being made for one of a dead program.
        const QByteArray making = QFile::encodeName(folder + QStringLiteral("/.") + name);
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".json"));
        const int fd = ::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            warn(folder, systemError());
            return;
        }
        if (::flock(fd, LOCK_EX) != 0 || !settings::writeAll(fd, line) ||
            ::rename(making.constData(), path.constData()) != 0) {
            warn(folder, systemError());
            ::unlink(making.constData());
            ::close(fd);
            return;
        }
        // A mark left by an earlier write of the slot that never ended is interrupted.
        if (auto old = m_marks.find(k); old != m_marks.end())
            interruptMark(m_logPath, old->second.first, old->second.second);
        m_marks[k] = {fd, path};
    });
}

void RecordKeeper::ended(int k, const DiscRecord& record)
{
    post([this, k, record] {
        append(m_logPath, record);
        if (auto mark = m_marks.find(k); mark != m_marks.end()) {
            // Unlinked before the lock goes with the descriptor, so that a scan that takes the
            // lock then sees it gone.
            ::unlink(mark->second.second.constData());
            ::close(mark->second.first);
            m_marks.erase(mark);
        }
    });
}

} // namespace burn
