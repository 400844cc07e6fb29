// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CopiesDialog.h"

#include "i18n/Translate.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {
// Asks for a number of copies in a small modal form. The constructor builds the form with
// translated texts, and ask runs it and turns the outcome into an optional, so a cancel stays
// distinct from the valid answer 0.
QString quorvelText(const char* key, const char* defaultText)
{
    return i18n::Translate(QStringLiteral("Quorvel"), QLatin1String(key), QLatin1String(defaultText));
}
} // namespace

Tfrm_Copies::Tfrm_Copies(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_Copies"));
    setWindowTitle(quorvelText("CopiesCaption", "Make Copies"));
    auto* form = new QFormLayout(this);
    spn_Copies = new QSpinBox(this);
    spn_Copies->setObjectName(QStringLiteral("spn_Copies"));
    // A duplicator tower's day rarely goes past a few thousand discs; 0 reads "until stopped".
    spn_Copies->setRange(0, 99999);
    spn_Copies->setValue(0);
    // Qt shows this text in place of the number at the range's minimum, so it stands for 0 only
    // while the range starts there.
    spn_Copies->setSpecialValueText(quorvelText("UntilStopped", "Until stopped"));
    auto* label = new QLabel(quorvelText("CopiesPrompt", "&Number of copies:"), this);
    label->setObjectName(QStringLiteral("lbl_Copies"));
    // The "&" in the prompt takes effect through the buddy: with the default text, Alt+N moves the
    // focus to the spin box.
    label->setBuddy(spn_Copies);
    form->addRow(label, spn_Copies);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(i18n::Translate(QStringLiteral("Buttons"), QStringLiteral("OK"), QStringLiteral("OK")),
                           QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btn_OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(
        i18n::Translate(QStringLiteral("Buttons"), QStringLiteral("Cancel"), QStringLiteral("Cancel")),
        QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btn_Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // With the text selected, the first digit typed replaces "Until stopped".
    spn_Copies->selectAll();
}

std::optional<int> Tfrm_Copies::ask(QWidget* owner)
{
    Tfrm_Copies dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog is closed but still in scope, so its spin box can be read.
    return dialog.spn_Copies->value();
}
