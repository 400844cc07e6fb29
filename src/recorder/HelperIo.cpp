// SPDX-License-Identifier: GPL-2.0-or-later
#include "recorder/HelperIo.h"

// QByteArray's operator+ under QT_USE_QSTRINGBUILDER: without it `line + '\n'` still compiles,
// as pointer arithmetic on the array's const char*.
#include <QStringBuilder>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace recorder {

namespace {

// Carries a line protocol over standard input and output. nextInstruction() gathers bytes in a
// buffer from which takeLine() cuts whole lines, say() writes lines out, and the signal handler
// only sets a flag for stopRequested(). The buffer has no lock, so a single thread must do the
// reading.
volatile std::sig_atomic_t g_stop = 0;
QByteArray g_input;
bool g_inputEnded = false;

void onStopSignal(int)
{
    g_stop = 1;
}

Instruction takeLine()
{
    // Unknown lines are skipped: from "foo\ncancel\nrel" this drops "foo", returns Cancel and
    // leaves "rel" buffered until its newline arrives.
    for (;;) {
        const qsizetype newline = g_input.indexOf('\n');
        if (newline < 0)
            return Instruction::None;
        const QByteArray line = g_input.left(newline).trimmed();
        g_input.remove(0, newline + 1);
        if (line == "cancel")
            return Instruction::Cancel;
        if (line == "release")
            return Instruction::Release;
        if (line == "eject")
            return Instruction::Eject;
    }
}

} // namespace

bool say(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    qsizetype sent = 0;
    while (sent < whole.size()) {
        // A write may take only part of the line, so the next one resumes at the first unsent
        // byte.
        const ssize_t n = ::write(STDOUT_FILENO, whole.constData() + sent, static_cast<size_t>(whole.size() - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

Instruction nextInstruction(std::chrono::milliseconds timeout)
{
    // One read can bring several lines, and poll() no longer reports those already buffered, so
    // they are served first.
    Instruction pending = takeLine();
    if (pending != Instruction::None)
        return pending;
    if (g_inputEnded)
        return Instruction::ProgramGone;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    // A timeout and an interrupting signal both end here, letting the caller check
    // stopRequested().
    if (ready <= 0)
        return Instruction::None;
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return Instruction::None;
    if (n <= 0) {
        g_inputEnded = true;
        return Instruction::ProgramGone;
    }
    g_input.append(chunk, n);
    return takeLine();
}

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Writing to a closed pipe then fails, making say() return false, instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested()
{
    return g_stop != 0;
}

} // namespace recorder
