// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/ChildProcess.h"

#include "engine/libburn/LibburnMessages.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts a helper process and exchanges lines with it. start spawns the program with one end of a
// socket pair as its standard input and output and keeps the other in m_socket, which readLine,
// writeLine and closeInput use. m_buffer carries bytes received beyond the last returned line over
// to the next readLine. kill only sends the signal; wait collects the process and resets m_pid,
// after which both do nothing.
extern char** environ;

namespace engine::lb {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, which poll would take as a wait without end; the upper cap keeps the value
    // within int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 1000));
}

} // namespace

ChildProcess::~ChildProcess()
{
    // The zero wait collects a helper that has already ended, so only a running one is killed. If
    // waitpid itself fails, m_pid is -1 and the two calls below do nothing.
    if (m_pid > 0 && !wait(std::chrono::milliseconds(0))) {
        kill();
        wait(std::chrono::seconds(10));
    }
    if (m_socket >= 0)
        ::close(m_socket);
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, QString* error)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = QStringLiteral("no socket for the recorder's helper: %1").arg(systemErrorText(errno));
        return false;
    }
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // argv points into the buffers of args, which must therefore stay alive and unchanged until
    // the spawn.
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies: the helper keeps exactly these two.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Blocked and ignored signals are inherited across exec, so without the empty mask and these
    // defaults the helper could start deaf to them.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int result = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawn returns the error number instead of setting errno. The parent's copy of the
    // helper's end is closed by now; left open, it would keep readLine from seeing the helper's
    // end.
    if (result != 0) {
        ::close(ends[0]);
        m_pid = -1;
        *error =
            QStringLiteral("the recorder's helper \"%1\" cannot be started: %2").arg(program, systemErrorText(result));
        return false;
    }
    m_socket = ends[0];
    return true;
}

ChildProcess::Read ChildProcess::readLine(std::chrono::milliseconds timeout, QByteArray* line)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come before any look at the deadline or the socket, so a zero timeout
        // still returns them and Closed follows the last full line. An unfinished last line is not
        // returned.
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            *line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            return Read::Line;
        }
        if (m_eof || m_socket < 0)
            return Read::Closed;
        pollfd p{m_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::Timeout;
        char chunk[4096];
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_eof = true;
        else
            m_buffer.append(chunk, n);
    }
}

bool ChildProcess::writeLine(const QByteArray& line)
{
    if (m_socket < 0 || m_inputClosed)
        return false;
    const QByteArray whole = line + '\n';
    qsizetype sent = 0;
    while (sent < whole.size()) {
        // The socket may accept only part of the line, hence the loop. There is no timeout: send
        // blocks while the helper does not read and the socket's buffer is full.
        const ssize_t n =
            ::send(m_socket, whole.constData() + sent, static_cast<size_t>(whole.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void ChildProcess::closeInput()
{
    // Closes only the sending direction, so readLine can still receive the helper's remaining
    // output.
    if (m_socket >= 0 && !m_inputClosed)
        ::shutdown(m_socket, SHUT_WR);
    m_inputClosed = true;
}

void ChildProcess::kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // waitpid has no timeout, so it is polled every 10 ms; it runs before the deadline check,
        // so a zero timeout still looks once.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Once collected, the pid may be reused by the system, and a later kill would hit a
            // stranger.
            m_pid = -1;
            // A death by signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {
            m_pid = -1;
            return std::nullopt;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace engine::lb
