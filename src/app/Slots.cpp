// SPDX-License-Identifier: GPL-2.0-or-later
// The eight recorder slots and the choice of the image file.

#include "app/ImageSize.h"
#include "app/unit_Main.h"
#include "i18n/Translate.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

// Turns the ticked rows of lw_Recorders into filled slots, and the text of the path box into a
// known image size. AssignSlots empties the slots, then takes devices in list order, so ticks
// beyond the eighth get no slot although CountCheckedRecorders counts them. ShowImageSize runs
// after the file dialog and when the path box is left, setting the status bar and ImageSizeBytes
// together.
int Tfrm_Main::CountCheckedRecorders() const
{
    int count = 0;
    for (int i = 0; i < lw_Recorders->topLevelItemCount(); ++i)
        if (lw_Recorders->topLevelItem(i)->checkState(0) == Qt::Checked)
            ++count;
    return count;
}

std::int16_t Tfrm_Main::recorderIndex(const QTreeWidgetItem* recorderRow)
{
    // The index is kept in the row's user data; a row without it yields 0. Only the low 16 bits
    // survive the mask.
    return static_cast<std::int16_t>(recorderRow->data(0, Qt::UserRole).toInt() & 0xFFFF);
}

void Tfrm_Main::ClearSlots()
{
    for (TSlot& s : Slots) {
        // Once the pointer is empty, inUse() reports the slot as free.
        s.Device.reset();
        s.RecorderItem = nullptr;
        s.ProgressItem = nullptr;
    }
}

void Tfrm_Main::AssignSlots()
{
    ClearSlots();
    std::size_t next = 0;
    for (int i = 0; i < lw_Recorders->topLevelItemCount() && next < Slots.size(); ++i) {
        QTreeWidgetItem* row = lw_Recorders->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked)
            continue;
        // next advances for ticked rows only, so slots fill without gaps: ticks on rows 0 and 3
        // take Slots[0] and Slots[1], that is slots 1 and 2.
        TSlot& s = Slots.at(next++);
        s.Device = m_burner->GetDevice(recorderIndex(row));
        s.RecorderItem = row;
    }
}

void Tfrm_Main::ShowImageSize()
{
    // Cleared first, so that a missing file leaves 0 and not the previous image's size.
    ImageSizeBytes = 0;
    const app::ImageSizeInfo image = app::measureImage(txt_Image->text());
    if (!image.exists) {
        sts_BarPanel0->setText(i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("NoImage"),
                                               QStringLiteral("No image file specified.")));
        return;
    }
    sts_BarPanel0->setText(app::imageSizeText(
        image.bytes,
        i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("ImageSize"), QStringLiteral("Image file size:")),
        HeldTexts.MB));
    ImageSizeBytes = image.bytes;
}

void Tfrm_Main::btn_BrowseClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlg_Browse"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The file need not exist yet: the burn checks the path later.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("iso"));
    // "<description> (*.iso)|*.iso": Qt wants only the part before the bar.
    dialog.setNameFilter(dlg_BrowseFilter.section(QLatin1Char('|'), 0, 0));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        txt_Image->setText(dialog.selectedFiles().constFirst());
    ShowImageSize();
}

void Tfrm_Main::txt_ImageExit()
{
    ShowImageSize();
}
