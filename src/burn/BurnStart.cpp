// The Burn command and the end of a burn.

#include "app/unit_Main.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"
#include "platform/ThreadComponent.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {
void warn(QWidget* owner, const char* key, const char* defaultText)
{
    platform::showMessage(owner,
                          i18n::Translate(QStringLiteral("Captions4"), QLatin1String(key), QLatin1String(defaultText)),
                          platform::MessageIcon::Warning);
}
} // namespace

bool Tfrm_Main::anySlotBusy() const
{
    for (const TSlot& s : Slots)
        if (s.Busy.load())
            return true;
    return false;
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
    // A screen reader on any cell of the row hears the whole status, however narrow its cell.
    if (column == 1)
        for (int c = 0; c < lw_Progress->columnCount(); ++c)
            row->setData(c, Qt::AccessibleDescriptionRole, text);
}

void Tfrm_Main::btn_BurnClick()
{
    // A burn under way keeps its slots, rows and devices: a second Burn is ignored until it ends.
    if (anySlotBusy())
        return;

    ShowImageSize();
    const QString imagePath = txt_Image->text();
    if (imagePath.isEmpty()) {
        warn(this, "SpecifyImage", "Please specify the image file.");
        return;
    }
    if (!QFileInfo(imagePath).isFile()) {
        warn(this, "ImageNotFound", "The image file is not found.");
        return;
    }
    if (CountCheckedRecorders() == 0) {
        warn(this, "SelectRecorder", "Select at least one recorder.");
        return;
    }

    // Every slot's write keeps the settings of this moment to its end.
    const TSlotSettings settings{BurnSettings.TestMode.load(), BurnSettings.Eject.load(), BurnSettings.Finalize.load(),
                                 BurnSettings.BufferProtect.load()};
    tmr_CancelDeadline->stop();
    for (TSlot& s : Slots) {
        s.Busy = false;
        s.Elapsed = 0;
        s.ErrorText.clear();
        s.CancelRequested = std::make_shared<std::atomic<bool>>(false);
        s.Ending = false;
        s.Settings = settings;
        ++s.Run;
    }
    try {
        AssignSlots();
    } catch (const engine::EngineError& e) {
        ClearSlots();
        platform::showMessage(this, e.text(), platform::MessageIcon::Error);
        return;
    }

    lw_Progress->clear();
    for (int i = 0; i < lw_Recorders->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* recorder = lw_Recorders->topLevelItem(i);
        if (recorder->checkState(0) != Qt::Checked)
            continue;
        auto* row = new QTreeWidgetItem(lw_Progress);
        row->setText(0, recorder->text(0));
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setTextAlignment(2, Qt::AlignCenter);
        setProgressIcon(row, 0);
        TSlot* free = nullptr;
        for (TSlot& s : Slots)
            if (!s.ProgressItem) {
                free = &s;
                break;
            }
        if (free) {
            free->ProgressItem = row;
        } else {
            // No slot is left for it: say so at once rather than leave it waiting.
            setProgressIcon(row, 1);
            setProgressText(row, 1,
                            i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("TooManyRecorders"),
                                            QStringLiteral("Not written: at most eight recorders are written at once.")));
        }
    }

    // The cancel role, also when this burn starts from the finished page of the last one.
    btn_Cancel->setProperty("Tag", 0);
    btn_Cancel->setText(i18n::Translate(QStringLiteral("Buttons"), QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    btn_Cancel->setEnabled(true);
    btn_Cancel->setDefault(false);
    btn_Exit->setEnabled(false);
    setPage(1);
    repaint();

    const double imageSize = ImageSizeBytes;
    for (int k = 1; k <= SlotCount; ++k) {
        TSlot& s = slot(k);
        if (!s.Device)
            continue;
        s.Busy = true;
        auto& worker = thr_Device.at(static_cast<std::size_t>(k - 1));
        if (!worker)
            worker = std::make_unique<platform::ThreadComponent>();
        worker->setOnTerminate({});
        const TWorkerOrder order{s.Run, settings, s.CancelRequested};
        worker->setOnExecute([this, k, order, device = s.Device, job = s.ImageJob, imagePath, imageSize] {
            thr_DeviceExecute(k, order, device, job, imagePath, imageSize);
        });
        worker->start();
    }
}

void Tfrm_Main::updateCancelButton()
{
    if (btn_Cancel->property("Tag").toInt() != 0)
        return;
    bool cancellable = false;
    for (const TSlot& s : Slots)
        cancellable = cancellable || (s.writing() && !s.cancelRequested());
    btn_Cancel->setEnabled(cancellable);
}

void Tfrm_Main::CheckBurnFinished()
{
    if (anySlotBusy()) {
        updateCancelButton();
        return;
    }
    tmr_CancelDeadline->stop();
    btn_Exit->setEnabled(true);
    btn_Cancel->setText(i18n::Translate(QStringLiteral("v2.2"), QStringLiteral("Advance"), QStringLiteral("Advance")));
    btn_Cancel->setProperty("Tag", 1);
    btn_Cancel->setEnabled(true);
    btn_Browse->setDefault(false);
    btn_Cancel->setDefault(true);
    ClearSlots();
    if (m_closeWhenBurnEnds) {
        m_closeWhenBurnEnds = false;
        closeByCommand();
    }
}
