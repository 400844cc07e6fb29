// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A started main window on three simulated recorders whose middle one (row 1, [Drive1]) is the
// faulty one, and what a fault test looks at afterwards.

#include "../burn/BurnFixture.h"
#include "Sanitizers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <cstddef>
#include <malloc.h>

#ifdef QUORVEL_SANITIZED
// The sanitizers' allocator replaces malloc's; GCC ships no header that declares its count.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace faults {

// Runs a command that opens modal windows. Should a window still be open after the time
// limit, it is forced shut (so that the test reports instead of hanging) and false is returned.
inline bool runBounded(const std::function<void()>& command, int limitMs = 10000)
{
    bool hung = false;
    QTimer watchdog;
    watchdog.setInterval(limitMs);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            hung = true;
            dialog->done(QDialog::Rejected);
        }
    });
    watchdog.start();
    command();
    return !hung && !QApplication::activeModalWidget();
}

// The threads of the program itself: they carry the process's name, which std::thread keeps.
// Qt names its own (its thread pool's idle threads linger for a while by design).
inline int ownThreadCount()
{
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    };
    const QString program = read(QStringLiteral("/proc/self/comm"));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (read(tasks.filePath(task + QStringLiteral("/comm"))) == program)
            ++count;
    return count;
}

// Resident memory of this process in KiB.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Bytes the program holds on the heap now. A leak adds to it at once, where the resident size
// moves in the allocator's own steps and needs hundreds of burns to show one.
inline long long heapInUseBytes()
{
#ifdef QUORVEL_SANITIZED
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long long>(heap.uordblks + heap.hblkhd); // blocks in use, mapped ones too
#endif
}

// Descriptors open in this process, but for event descriptors: Qt gives every thread with an
// event loop one, and its threads come and go on their own (see ownThreadCount).
inline int openDescriptorCount()
{
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (!fd.symLinkTarget().endsWith(QLatin1String("anon_inode:[eventfd]")))
            ++count;
    return count;
}

inline int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : fallback;
}

} // namespace faults
