// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A recorder helper process as its parent sees it: started without a shell, in a process group
// of its own (a Ctrl+C in the terminal is the program's to handle, not every helper's), talking
// lines over one socket that is its standard input and output. Its standard error is the
// program's. A socket rather than pipes: writing to a helper that has died fails with EPIPE
// instead of raising SIGPIPE in the program.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace engine::lb {

class ChildProcess {
public:
    ChildProcess() = default;
    // Kills the helper if it still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `arguments`; false with *error when it cannot be started.
    bool start(const QString& program, const QStringList& arguments, QString* error);

    enum class Read { Line, Timeout, Closed };
    // The next line (without its newline), waiting at most `timeout`.
    Read readLine(std::chrono::milliseconds timeout, QByteArray* line);
    // False when the helper no longer listens.
    bool writeLine(const QByteArray& line);
    // Closes the line to the helper: it sees the end of its input.
    void closeInput();

    // The socket to the helper, to wait for lines from several helpers at once (poll, then
    // readLine with no wait); -1 before start.
    int descriptor() const { return m_socket; }

    void kill();
    // Waits for the end (at most `timeout`); its exit status, or nullopt.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_socket = -1;
    bool m_inputClosed = false;
    QByteArray m_buffer;
    bool m_eof = false;
};

} // namespace engine::lb
