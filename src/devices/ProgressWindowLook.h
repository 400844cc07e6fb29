// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The look shared by the small borderless progress windows: 350 x 64, a framed panel with a
// centred caption and a 32 x 32 picture at 16,14, centred over the main window.

#include <QString>

class QDialog;
class QLabel;
class QWidget;

namespace devices {

struct ProgressWindowParts {
    QLabel* pnl_Scan = nullptr;
    QLabel* Image1 = nullptr;
};

ProgressWindowParts buildProgressWindow(QDialog* window, QWidget* owner, const QString& picture);

} // namespace devices
