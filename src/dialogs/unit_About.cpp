// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/unit_About.h"

#include "app/compiled.h"
#include "dialogs/AboutText.h"
#include "dialogs/LinkLabel.h"
#include "i18n/Translate.h"
#include "platform/Shell.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {
constexpr int ClientWidth = 395;
constexpr int ClientHeight = 283;
constexpr int Margin = 8;
constexpr int PictureSize = 128;
constexpr int VersionTop = 40;
// The version text wraps before the picture, so long translations grow downwards.
constexpr int TextWidth = ClientWidth - PictureSize - 3 * Margin;
} // namespace

Tfrm_About::Tfrm_About(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_About"));
    // Take the owner's font (the program's window font), as its other windows do.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setSizeGripEnabled(false);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(ClientWidth - Margin - PictureSize, Margin, PictureSize, PictureSize);
    Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/about.png")));

    lbl_Title = new QLabel(this);
    lbl_Title->setObjectName(QStringLiteral("lbl_Title"));
    lbl_Title->setTextFormat(Qt::PlainText);
    QFont titleFont(QStringLiteral("Arial"), 12);
    titleFont.setBold(true);
    lbl_Title->setFont(titleFont);
    lbl_Title->move(Margin, Margin);

    lbl_Version = new QLabel(this);
    lbl_Version->setObjectName(QStringLiteral("lbl_Version"));
    lbl_Version->setTextFormat(Qt::PlainText);
    lbl_Version->setWordWrap(true);
    lbl_Version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_Version->move(Margin, VersionTop);

    Label1 = new LinkLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(dialogs::MakerWebAddress);
    QPalette linkColour = Label1->palette();
    linkColour.setColor(QPalette::WindowText, QColor(0, 102, 221));
    Label1->setPalette(linkColour);
    QFont underlined = Label1->font();
    underlined.setUnderline(true);
    Label1->setFont(underlined);
    Label1->setCursor(Qt::PointingHandCursor);
    connect(Label1, &LinkLabel::clicked, this, [this] { Label1Click(); });

    btn_OK = new QPushButton(QStringLiteral("OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_OK->setGeometry((ClientWidth - 100) / 2, ClientHeight - Margin - 25, 100, 25);
    // Enter presses it as the default button; Esc closes the box through reject().
    btn_OK->setDefault(true);
    connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
    // Tab goes down the box (link, then OK), but the box opens on OK so that Enter closes it.
    setTabOrder(Label1, btn_OK);
    btn_OK->setFocus();
}

void Tfrm_About::showEvent(QShowEvent* event)
{
    if (!m_filled) {
        m_filled = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void Tfrm_About::FormShow()
{
    using i18n::Translate;
    setWindowTitle(Translate(QStringLiteral("Welcome Hints"), QStringLiteral("About"), QStringLiteral("About")));
    btn_OK->setText(Translate(QStringLiteral("Buttons"), QStringLiteral("OK"), QStringLiteral("OK")));

    // The text joins its lines with a carriage return; a label breaks lines only at a line feed.
    QString shown = dialogs::versionText();
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lbl_Version->setText(shown);
    lbl_Version->resize(TextWidth, lbl_Version->heightForWidth(TextWidth));

    Label1->adjustSize();
    Label1->move(lbl_Version->x(), lbl_Version->y() + lbl_Version->height());

    lbl_Title->setText(compiled::ProductTitle);
    lbl_Title->adjustSize();
}

void Tfrm_About::btn_OKClick()
{
    accept();
}

void Tfrm_About::Label1Click()
{
    platform::openWithDesktop(QUrl(dialogs::MakerWebAddress));
}
