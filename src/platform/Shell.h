// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opening files and web addresses with the desktop's handler, and starting programs. Tests
// replace the sink to see what would have been opened.

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// Opens a file or address with the desktop's handler; the result is not reported.
void openWithDesktop(const QUrl& url);
// Starts a program detached, without arguments; the result is not reported.
void startProgram(const QString& path);

struct ShellRequest {
    enum Kind { Open, Start } kind = Open;
    QString target;
};
using ShellSink = std::function<void(const ShellRequest&)>;
ShellSink setShellSink(ShellSink sink);

} // namespace platform
