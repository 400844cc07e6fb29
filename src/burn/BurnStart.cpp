// SPDX-License-Identifier: GPL-2.0-or-later
// The Burn command and the end of a burn.

#include "app/unit_Main.h"
#include "burn/BurnTexts.h"
#include "devices/ListCellLook.h"
#include "devices/RecorderScan.h"
#include "dialogs/CopiesDialog.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"
#include "platform/ThreadComponent.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

namespace {
// A row of the progress list. A screen reader on any cell of the row hears the whole status,
// however narrow its cell: every cell takes it from the Status cell, so that a new status changes
// (and repaints) that cell alone.
class ProgressRow final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    QVariant data(int column, int role) const override
    {
        if (role == Qt::AccessibleDescriptionRole)
            return QTreeWidgetItem::data(1, Qt::DisplayRole);
        return QTreeWidgetItem::data(column, role);
    }
};

void warn(QWidget* owner, const char* key, const char* defaultText)
{
    platform::showMessage(owner,
                          i18n::Translate(QStringLiteral("Captions4"), QLatin1String(key), QLatin1String(defaultText)),
                          platform::MessageIcon::Warning);
}
} // namespace

void Tfrm_Main::renderRow(int k)
{
    QTreeWidgetItem* row = slot(k).ProgressItem;
    if (!row)
        return;
    const burn::RowView& view = Session.row(k);
    if (progressIcon(row) != view.icon)
        setProgressIcon(row, view.icon);
    devices::setProgressCell(row, 1, view.status, view.percent >= 0 ? QVariant(view.percent) : QVariant(),
                             burn::progressDetailText(view, HeldTexts));
}

void Tfrm_Main::showRowNow(int k)
{
    Session.takeDirty(k);
    renderRow(k);
    showBurnTotals();
}

void Tfrm_Main::scheduleRender()
{
    if (RenderInterval.count() <= 0) {
        renderDirtyRows();
        return;
    }
    if (!tmr_Render->isActive())
        tmr_Render->start(RenderInterval);
}

void Tfrm_Main::renderDirtyRows()
{
    for (int k = 1; k <= SlotCount; ++k)
        if (Session.takeDirty(k))
            renderRow(k);
}

void Tfrm_Main::showBurnTotals()
{
    if (lbl_Copies->isVisibleTo(this)) {
        const QString text = burn::copyCountsText(Copier->counts(), HeldTexts);
        lbl_Copies->setText(text);
        sts_BarTotal->setText(text);
        return;
    }
    const burn::BurnTotals totals = Session.totals();
    sts_BarTotal->setText(HeldTexts.BurnTotals.arg(totals.ended).arg(totals.recorders).arg(totals.failed));
}

bool Tfrm_Main::anySlotBusy() const
{
    // Between discs a Make copies run holds no recorder busy, yet it owns them all.
    return Burn->busy() || Copier->running();
}

int Tfrm_Main::progressIcon(const QTreeWidgetItem* row)
{
    return row ? row->data(0, IconIndexRole).toInt() : -1;
}

void Tfrm_Main::setProgressIcon(QTreeWidgetItem* row, int index)
{
    if (!row)
        return;
    row->setData(0, IconIndexRole, index);
    row->setIcon(0, ImageList1.value(index));
}

void Tfrm_Main::setProgressText(QTreeWidgetItem* row, int column, const QString& text)
{
    if (!row)
        return;
    row->setText(column, text);
}

bool Tfrm_Main::mayStartBurn()
{
    ShowImageSize();
    const QString imagePath = txt_Image->text();
    if (imagePath.isEmpty()) {
        warn(this, "SpecifyImage", "Please specify the image file.");
        return false;
    }
    if (!QFileInfo(imagePath).isFile()) {
        warn(this, "ImageNotFound", "The image file is not found.");
        return false;
    }
    if (CountCheckedRecorders() == 0) {
        warn(this, "SelectRecorder", "Select at least one recorder.");
        return false;
    }
    return true;
}

void Tfrm_Main::btn_BurnClick()
{
    // A burn under way keeps its slots, rows and devices: a second Burn is ignored until it ends.
    if (anySlotBusy() || !mayStartBurn())
        return;
    startBurn(std::nullopt);
}

void Tfrm_Main::MakeCopies1Click()
{
    if (anySlotBusy()) {
        warnBurnRunning();
        return;
    }
    if (!mayStartBurn())
        return;
    const std::optional<int> copies = Tfrm_Copies::ask(this);
    // The image or the recorders may have gone while the question was open.
    if (copies && mayStartBurn())
        startBurn(*copies);
}

void Tfrm_Main::startBurn(std::optional<int> copies)
{
    const QString imagePath = txt_Image->text();
    // Every slot's write keeps the settings of this moment to its end.
    const burn::WriteSettings settings{BurnSettings.TestMode.load(), BurnSettings.Eject.load(),
                                       BurnSettings.Finalize.load(), BurnSettings.BufferProtect.load(),
                                       BurnSettings.Verify.load()};
    tmr_Render->stop();
    try {
        AssignSlots();
    } catch (const engine::EngineError& e) {
        ClearSlots();
        platform::showMessage(this, e.text(), platform::MessageIcon::Error);
        return;
    }

    lw_Progress->clear();
    std::vector<burn::BurnTarget> targets;
    for (int i = 0; i < lw_Recorders->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* recorder = lw_Recorders->topLevelItem(i);
        if (recorder->checkState(0) != Qt::Checked)
            continue;
        auto* row = new ProgressRow(lw_Progress);
        row->setText(0, recorder->text(0));
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setTextAlignment(2, Qt::AlignCenter);
        setProgressIcon(row, 0);
        const int k = static_cast<int>(targets.size()) + 1;
        if (k <= SlotCount) {
            TSlot& s = slot(k);
            s.ProgressItem = row;
            s.Elapsed = 0;
            targets.push_back({s.Device, recorderIndex(recorder), recorder->text(0),
                               devices::deviceOfRecorderName(recorder->text(0)), recorder->text(1)});
        } else {
            // No slot is left for it: say so at once rather than leave it waiting.
            setProgressIcon(row, 1);
            setProgressText(
                row, 1,
                i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("TooManyRecorders"),
                                QStringLiteral("Not written: at most eight recorders are written at once.")));
        }
    }

    const auto imageBytes = static_cast<std::int64_t>(ImageSizeBytes);
    if (copies) {
        try {
            Copier->start(imagePath, imageBytes, settings, targets, HeldTexts, *copies);
        } catch (const engine::EngineError& e) {
            // Nothing has started: without news of new discs the run could only stand still.
            lw_Progress->clear();
            ClearSlots();
            platform::showMessage(this, e.text(), platform::MessageIcon::Error);
            return;
        }
    } else {
        Burn->start(imagePath, imageBytes, settings, targets, HeldTexts);
    }
    m_burnRunning = true;
    m_burnEndPending = true;
    // The cancel role, also when this burn starts from the finished page of the last one.
    btn_Cancel->setProperty("Tag", 0);
    btn_Cancel->setText(
        copies ? i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("Stop"), QStringLiteral("Stop"))
               : i18n::Translate(QStringLiteral("Buttons"), QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    btn_Cancel->setEnabled(true);
    btn_Cancel->setDefault(false);
    btn_Exit->setEnabled(false);
    btn_SaveReport->hide();
    lbl_Copies->setVisible(copies.has_value());
    setPage(1);
    for (int k = 1; k <= SlotCount; ++k)
        if (Session.inBurn(k))
            renderRow(k);
    showBurnTotals();
    updateCancelButton();
    repaint();
}

void Tfrm_Main::updateCancelButton()
{
    if (btn_Cancel->property("Tag").toInt() != 0)
        return;
    // A Make copies run can be stopped until it ends; its second Stop cancels what still writes.
    if (Copier->running())
        btn_Cancel->setEnabled(!Copier->stopping() || Burn->cancellable());
    else
        btn_Cancel->setEnabled(Burn->cancellable());
}

void Tfrm_Main::CheckBurnFinished()
{
    if (anySlotBusy()) {
        updateCancelButton();
        return;
    }
    if (!m_burnRunning)
        return;
    m_burnRunning = false;
    renderDirtyRows();
    showBurnTotals();
    btn_Exit->setEnabled(true);
    btn_Cancel->setText(i18n::Translate(QStringLiteral("v2.2"), QStringLiteral("Advance"), QStringLiteral("Advance")));
    btn_Cancel->setProperty("Tag", 1);
    btn_Cancel->setEnabled(true);
    btn_Browse->setDefault(false);
    btn_Cancel->setDefault(true);
    reportBurnEnd();
    ClearSlots();
    if (m_closeWhenBurnEnds) {
        m_closeWhenBurnEnds = false;
        closeByCommand();
    }
}
