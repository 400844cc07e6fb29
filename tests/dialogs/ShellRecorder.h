// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Records what would have been opened or started through the desktop, instead of doing it.

#include "platform/Shell.h"

#include <vector>

namespace testsupport {

class ShellRecorder {
public:
    ShellRecorder()
        : m_previous(platform::setShellSink([this](const platform::ShellRequest& r) { requests.push_back(r); }))
    {
    }
    ~ShellRecorder() { platform::setShellSink(m_previous); }
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;
    std::vector<platform::ShellRequest> requests;

private:
    platform::ShellSink m_previous;
};

} // namespace testsupport
