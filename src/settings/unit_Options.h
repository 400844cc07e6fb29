// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options dialog: the five burn settings of the main window as check boxes. OK stores them
// (they reach the file when the main window next closes); Cancel, Esc and the title bar's
// close button leave them as they were.

#include <QDialog>

class QCheckBox;
class QFrame;
class QPushButton;
class Tfrm_Main;

class Tfrm_Options : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Options(Tfrm_Main* owner);

    QCheckBox* chk_Finalize = nullptr;
    QCheckBox* chk_TestWrite = nullptr;
    QCheckBox* chk_Buffer = nullptr;
    QCheckBox* chk_Eject = nullptr;
    QCheckBox* chk_Verify = nullptr; // Quorvel's own: verify each disc after writing
    QFrame* Bevel1 = nullptr;        // the separator line above the button strip
    QPushButton* btn_OK = nullptr;
    QPushButton* btn_Cancel = nullptr;

    void btn_OKClick();
    void btn_CancelClick();

private:
    void buildComponents();
    void FormCreate();

    Tfrm_Main* m_main;
};
