// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What every test program shares, widgets or not: a private config and data folder per process,
// the UI channel, a folder that stands for the executable's, and helpers for files. Tests of
// widget-free code use QUORVEL_CORE_TEST_MAIN and link only the core library.

#include "TestRegistry.h"
#include "platform/Paths.h"
#include "platform/UiChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// Writes the whole file anew; false when any of it could not be written.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The example language file of docs/languages with every text between "<<" and ">>".
inline QByteArray markedExample()
{
    QFile f(qEnvironmentVariable("QUORVEL_TEST_DATA") + QStringLiteral("/../../docs/languages/example.lng"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        out += line.startsWith(';') || line.startsWith('[') || equals < 0
            ? line + '\n'
            : line.left(equals + 1) + "<<" + line.mid(equals + 1) + ">>\n";
    }
    return out;
}

// What sha256sum says of the file: the digest a user would compare a copy with.
inline QString sha256sum(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

// A fresh folder that stands for the executable's folder (language files go there).
class ExecutableDir {
public:
    ExecutableDir() { platform::setExecutableDirForTests(dir.path()); }
    ~ExecutableDir() { platform::setExecutableDirForTests({}); }
    ExecutableDir(const ExecutableDir&) = delete;
    ExecutableDir& operator=(const ExecutableDir&) = delete;
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A FIFO that must not hang the test that offers it as a file. Should the code under test open
// it for reading and wait for a writer, the guard opens it for writing once the deadline has
// passed, so the reader sees an empty file and the test reports the wait instead of hanging.
class FifoGuard {
public:
    explicit FifoGuard(const QString& path, std::chrono::milliseconds deadline = std::chrono::seconds(5))
        : m_path(QFile::encodeName(path))
    {
        m_created = ::mkfifo(m_path.constData(), 0644) == 0;
        m_thread = std::thread([this, deadline] {
            const auto end = std::chrono::steady_clock::now() + deadline;
            while (!m_stop && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Without a reader the open fails at once (ENXIO); try until one waits.
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_unblocked = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoGuard()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool created() const { return m_created; }
    // True once a reader had to be let go: the code under test waited on the FIFO.
    bool hadToUnblock() const { return m_unblocked; }

private:
    QByteArray m_path;
    bool m_created = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unblocked{false};
    std::thread m_thread;
};

// Config and data folders of this process alone, so that tests can run in parallel; burns add to
// the record of burns in the data folder, which must never be the user's own.
class PrivateHomes {
public:
    PrivateHomes()
    {
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    }
    PrivateHomes(const PrivateHomes&) = delete;
    PrivateHomes& operator=(const PrivateHomes&) = delete;

private:
    QTemporaryDir configHome;
    QTemporaryDir dataHome;
};

} // namespace testsupport

// Registers the test object with the program (TestRegistry.h); when it runs, sets up the
// environment before QCoreApplication exists, then runs it.
#define QUORVEL_CORE_TEST_MAIN(TestClass)                                                                              \
    QUORVEL_REGISTER_TEST(TestClass, testsupport::PrivateHomes homes; QCoreApplication app(argc, argv);                \
                          platform::UiChannel channel;)
