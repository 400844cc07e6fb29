// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QProcess>

namespace platform {

namespace {
// Sends each open or start request to the installed sink if there is one, otherwise to Qt; neither
// path reports an outcome.
ShellSink g_shellSink;

ShellSink currentSink()
{
    // Returned by value, so a sink that replaces the global one while running is not destroyed
    // under itself.
    return g_shellSink;
}
} // namespace

void openWithDesktop(const QUrl& url)
{
    if (ShellSink sink = currentSink()) {
        sink({ShellRequest::Open, url.toString()});
        return;
    }
    QDesktopServices::openUrl(url);
}

void startProgram(const QString& path)
{
    if (ShellSink sink = currentSink()) {
        sink({ShellRequest::Start, path});
        return;
    }
    QProcess::startDetached(path, {});
}

ShellSink setShellSink(ShellSink sink)
{
    std::swap(g_shellSink, sink);
    return sink;
}

} // namespace platform
