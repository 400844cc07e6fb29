// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The about box: product title, version text with the build date, the maker's web address.

#include <QDialog>

class QLabel;
class QPushButton;
class LinkLabel;

class Tfrm_About : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_About(QWidget* owner);

    // ---- components (objectName = member name) ----
    QLabel* Image1 = nullptr;
    QLabel* lbl_Title = nullptr;
    QLabel* lbl_Version = nullptr;
    LinkLabel* Label1 = nullptr;
    QPushButton* btn_OK = nullptr;

    void btn_OKClick();
    void Label1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    bool m_filled = false;
};
