// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Make copies: how many copies the recorders are to make before the run ends by itself.

#include <QDialog>

#include <optional>

class QSpinBox;

class Tfrm_Copies : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Copies(QWidget* owner);

    QSpinBox* spn_Copies = nullptr; // 0: until stopped

    // Asks; nullopt when the user cancels, 0 for "until stopped".
    static std::optional<int> ask(QWidget* owner);
};
