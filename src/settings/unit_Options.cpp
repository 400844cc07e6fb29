// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/unit_Options.h"

#include "app/unit_Main.h"
#include "i18n/Translate.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

namespace {

// Shows the burn settings of the main window as check boxes and writes them back only when OK is
// clicked. The constructor fixes the order: buildComponents creates the widgets, the clicks are
// connected, and FormCreate then puts states and captions into widgets that must already exist.
// The dialog keeps no copy of the settings: it loads from and stores to the BurnSettings object of
// its owner, so the owner must not be null and has to outlive it.
constexpr int ClientWidth = 413;
// One check box row (24) taller than the four-box dialog was, for the verify switch.
constexpr int ClientHeight = 199;
constexpr int ButtonStripHeight = 48;

QCheckBox* checkBox(QWidget* parent, const char* name, int top)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(16, top, 329, 17);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, int left)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Centres the button in the strip at the bottom: 199 - 48 + (48 - 25) / 2 = 151 + 11 = 162,
    // the integer division dropping half a pixel.
    b->setGeometry(left, ClientHeight - ButtonStripHeight + (ButtonStripHeight - 25) / 2, 75, 25);
    return b;
}

} // namespace

Tfrm_Options::Tfrm_Options(Tfrm_Main* owner) : QDialog(owner), m_main(owner)
{
    setObjectName(QStringLiteral("frm_Options"));
    // Created for one invocation and gone when it closes; the settings live in the main window.
    setAttribute(Qt::WA_DeleteOnClose);
    buildComponents();
    connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
    connect(btn_Cancel, &QPushButton::clicked, this, [this] { btn_CancelClick(); });
    FormCreate();
}

void Tfrm_Options::buildComponents()
{
    // This replaces the whole set of flags, so a maximise or minimise button is not asked for, in
    // keeping with the fixed size below.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(ClientWidth, ClientHeight);
    // A dialog is a window of its own and does not inherit its owner's font by itself.
    setFont(m_main->font());

    // Rows are 24 pixels apart; the last one ends at 112 + 17 = 129, clear of the separator at
    // 150. A further row needs a larger ClientHeight.
    chk_Finalize = checkBox(this, "chk_Finalize", 16);
    chk_TestWrite = checkBox(this, "chk_TestWrite", 40);
    chk_Buffer = checkBox(this, "chk_Buffer", 64);
    chk_Eject = checkBox(this, "chk_Eject", 88);
    chk_Verify = checkBox(this, "chk_Verify", 112);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, ClientHeight - ButtonStripHeight - 1, ClientWidth, 2);

    // Placed from the right edge: Cancel starts at 413 - 8 - 75 = 330 and OK at 249, which leaves
    // a gap of 6 between them.
    btn_OK = button(this, "btn_OK", ClientWidth - 8 - 75 - 6 - 75);
    btn_Cancel = button(this, "btn_Cancel", ClientWidth - 8 - 75);
    // Enter presses OK, unless the focus rests on Cancel: a focused button takes Enter itself.
    btn_OK->setAutoDefault(true);
    btn_Cancel->setAutoDefault(true);
    btn_OK->setDefault(true);

    // A dialog is moved in screen coordinates, so the owner's centre has to be mapped to the
    // screen first.
    const QPoint centre = m_main->mapToGlobal(m_main->rect().center());
    move(centre.x() - ClientWidth / 2, centre.y() - ClientHeight / 2);
}

void Tfrm_Options::FormCreate()
{
    const settings::TBurnSettings& s = m_main->BurnSettings;
    chk_Eject->setChecked(s.Eject.load());
    chk_TestWrite->setChecked(s.TestMode.load());
    chk_Buffer->setChecked(s.BufferProtect.load());
    chk_Finalize->setChecked(s.Finalize.load());
    chk_Verify->setChecked(s.Verify.load());

    using i18n::Translate;
    setWindowTitle(Translate(QStringLiteral("v2.3.3"), QStringLiteral("Options"), QStringLiteral("Options")));
    chk_TestWrite->setText(Translate(QStringLiteral("Settings"), QStringLiteral("TestWrite"),
                                     QStringLiteral("Simulate burn process (Test write)")));
    chk_Eject->setText(Translate(QStringLiteral("Settings"), QStringLiteral("Eject"),
                                 QStringLiteral("Eject disc after burn process is complete")));
    chk_Buffer->setText(Translate(QStringLiteral("Settings"), QStringLiteral("Buffer"),
                                  QStringLiteral("Buffer underrun protection (BurnProof, JustLink etc.)")));
    chk_Finalize->setText(Translate(QStringLiteral("Settings"), QStringLiteral("Finalize"),
                                    QStringLiteral("Finalize disc (No further writing possible)")));
    chk_Verify->setText(
        Translate(QStringLiteral("Quorvel"), QStringLiteral("Verify"), QStringLiteral("Verify disc after writing")));
    btn_OK->setText(Translate(QStringLiteral("Buttons"), QStringLiteral("OK"), QStringLiteral("OK")));
    btn_Cancel->setText(Translate(QStringLiteral("Buttons"), QStringLiteral("Cancel"), QStringLiteral("Cancel")));
}

void Tfrm_Options::btn_OKClick()
{
    settings::TBurnSettings& s = m_main->BurnSettings;
    s.Eject.store(chk_Eject->isChecked());
    s.TestMode.store(chk_TestWrite->isChecked());
    // The hint is chosen from the value just stored, so this call must come after the TestMode
    // store.
    m_main->setBurnHint(
        s.TestMode.load()
            ? i18n::Translate(QStringLiteral("Menus"), QStringLiteral("Simulate"), QStringLiteral("Simulate (Ctrl+B)"))
            : i18n::Translate(QStringLiteral("Menus"), QStringLiteral("Burn"), QStringLiteral("Burn (Ctrl+B)")));
    s.BufferProtect.store(chk_Buffer->isChecked());
    s.Finalize.store(chk_Finalize->isChecked());
    s.Verify.store(chk_Verify->isChecked());
    // Comes last because it closes the dialog, which WA_DeleteOnClose then deletes.
    accept();
}

void Tfrm_Options::btn_CancelClick()
{
    // QDialog leads Esc and the title bar's close button to reject as well, so they need no
    // handler here.
    reject();
}
