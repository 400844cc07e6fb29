// SPDX-License-Identifier: GPL-2.0-or-later
// The two lists as an operator reads them: recorders of one model stay apart because each row
// keeps its device in view, and a cell whose text is cut shows the whole text as a tooltip.

#include "Press.h"
#include "../burn/BurnFixture.h"

#include "devices/ListCellLook.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QToolTip>

#include <numeric>

using testsupport::BurnFixture;

namespace {

// The single ellipsis character that marks a cut; the tests look for it to tell a shortened name
// from a whole one.
const QString Cut = QStringLiteral("\u2026");

// The option the view hands the delegate for a cell.
QStyleOptionViewItem cellOption(QTreeWidget* list, const QModelIndex& index)
{
    // Filled by hand because the view's own method for this is protected. The rectangle and the
    // elide mode decide how much text fits, so they must come from the live list; 16 by 16 stands
    // in when the list has no valid icon size.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    option.textElideMode = list->textElideMode();
    option.rect = list->visualRect(index);
    option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
    return option;
}

// Asks the delegate for the text it would paint, so cutting can be checked without reading pixels.
// If another delegate is installed, the returned marker makes the comparison fail readably where a
// null pointer would crash.
QString shown(QTreeWidget* list, int row, int column)
{
    const QModelIndex index = list->model()->index(row, column);
    auto* delegate = qobject_cast<devices::ListCellDelegate*>(list->itemDelegateForIndex(index));
    return delegate ? delegate->shownText(cellOption(list, index), index) : QStringLiteral("<no delegate>");
}

// The tooltip a pointer resting on the cell brings up; empty when none.
QString toolTip(QTreeWidget* list, int row, int column)
{
    const QRect cell = list->visualRect(list->model()->index(row, column));
    // Sending the event directly avoids waiting for the hover delay. It needs the position twice,
    // in viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &help);
    // Qt hides a tooltip after a short delay, so the previous cell's tip can still be visible
    // here. Callers that expect no tooltip therefore retry with QTRY_VERIFY.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Builds the drive settings for recorders that differ only in the last part of their path.
// Sections count from 0 and targets from 1: with folder "/tmp/x", [Drive0] is named "YOYODYNE WARP
// DRIVE (/tmp/x/target-1)". The extra line is repeated for each drive.
QByteArray towerOfOneModel(const QByteArray& folder, int recorders, const char* extra = "")
{
    QByteArray text;
    for (int n = 0; n < recorders; ++n)
        text += "[Drive" + QByteArray::number(n) + "]\nName=YOYODYNE WARP DRIVE (" + folder + "/target-" +
            QByteArray::number(n + 1) + ")\n" + extra + "\n";
    return text;
}

} // namespace

// Checks the delegate and helpers behind the recorder and progress lists at three levels: painted
// pixels, the text chosen for a given width, and the tooltip. The progress cell tests use a bare
// QTreeWidget, while the last two start the whole window and burn, because there the real column
// widths decide what is cut.
class TestListLook : public QObject {
    Q_OBJECT

private slots:
    // A cell with a progress value draws a bar under its text, filled as far as the value.
    void aProgressCellShowsABar()
    {
        QTreeWidget list;
        list.setColumnCount(2);
        list.setColumnWidth(0, 120);
        list.resize(420, 120);
        devices::applyListLook(&list, 0);
        auto* row = new QTreeWidgetItem(&list, {QStringLiteral("Recorder"), QStringLiteral("Writing to disc... 50%")});
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Limits the grab to the second column of this row, so a change elsewhere in the list
        // cannot affect the comparison.
        const QRect cell = list.visualItemRect(row).intersected(list.visualRect(list.model()->index(0, 1)));
        const auto look = [&](const QVariant& progress) {
            row->setData(1, devices::ProgressRole, progress);
            return list.viewport()->grab(cell).toImage();
        };
        // An invalid value means no bar at all, whereas 0 means an empty bar, so these two
        // pictures must differ. Taking the value away again has to restore the first picture
        // exactly.
        const QImage plain = look(QVariant());
        const QImage empty = look(0);
        const QImage full = look(100);
        QVERIFY(plain != empty);
        QVERIFY(empty != full);
        QCOMPARE(look(QVariant()), plain);
        // The text a screen reader gets stays the cell's own.
        QCOMPARE(shown(&list, 0, 1), QStringLiteral("Writing to disc... 50%"));
    }

    // The bar, the status and its detail look as the style's bar with drawText's centred text over
    // it, cut at its end when it does not fit, whatever the text (the cell keeps laid-out words).
    void aProgressCellDrawsTheStylesBarAndTheWholeText_data()
    {
        // The rows pick texts where laying out words once and drawing them later could differ from
        // drawText: a cut in the detail, a cut already in the status, repeated spaces, a line
        // break, and right-to-left letters next to left-to-right digits.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("progress");
        QTest::newRow("fits") << QStringLiteral("Writing to disc... 37%") << QString() << 37;
        QTest::newRow("with detail, cut")
            << QStringLiteral("Writing to disc... 37%") << QStringLiteral("21.4 MB/s, 1:05 left") << 37;
        QTest::newRow("cut in the status") << QStringLiteral("Writing to disc... 100% and then the track is closed")
                                           << QStringLiteral("21.4 MB/s") << 100;
        QTest::newRow("double spaces") << QStringLiteral("Closing  the track") << QStringLiteral("x") << 0;
        QTest::newRow("two lines") << QStringLiteral("Write error.\nThe medium may be damaged.") << QString() << 12;
        QTest::newRow("right to left") << QStringLiteral("\u05DB\u05EA\u05D9\u05D1\u05D4 37%")
                                       << QStringLiteral("21.4 MB/s") << 37;
    }

    void aProgressCellDrawsTheStylesBarAndTheWholeText()
    {
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(int, progress);
        QTreeWidget list;
        list.setColumnCount(2);
        list.setColumnWidth(0, 120);
        list.resize(330, 120);                  // a Status cell as wide as in the window
        devices::applyListLook(&list, 0, true); // one line a row, as the progress list
        auto* row = new QTreeWidgetItem(&list, {QStringLiteral("Recorder"), QString()});
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QRect cell = list.visualItemRect(row).intersected(list.visualRect(list.model()->index(0, 1)));
        // Both sides of the later comparison use this one format, since the expected picture
        // starts as a copy of a grabbed background.
        const auto grab = [&] { return list.viewport()->grab(cell).toImage().convertToFormat(QImage::Format_ARGB32); };
        // Every fill, then the one of the row again, from what the cell keeps.
        QList<int> fills(101);
        std::iota(fills.begin(), fills.end(), 0);
        fills << progress;
        // Inside this test the name hides the shown() helper above.
        QList<QImage> shown;
        for (const int fill : fills) {
            devices::setProgressCell(row, 1, status, fill, detail);
            shown << grab();
        }
        QCOMPARE(row->text(1), status); // what a screen reader says
        // Empty texts and an invalid value leave the bare cell, whose picture is the ground on
        // which each expected image is built.
        devices::setProgressCell(row, 1, QString(), QVariant(), QString());
        const QImage background = grab();

        // The style's bar, drawn into a pixmap and that over the cell, and drawText's text.
        const QRect area = QRect(QPoint(0, 0), cell.size()).adjusted(1, 1, -1, -1);
        // Two spaces separate status and detail; a different gap would shift the centred text and
        // fail the comparison.
        const QString whole = detail.isEmpty() ? status : status + QStringLiteral("  ") + detail;
        for (qsizetype i = 0; i < fills.size(); ++i) {
            QStyleOptionProgressBar bar;
            bar.initFrom(&list);
            // Keeps only the enabled and active flags from the list, so that focus or a pointer
            // over it cannot alter the expected bar. The horizontal flag has to be added because
            // initFrom does not set it.
            bar.state = (bar.state & (QStyle::State_Enabled | QStyle::State_Active)) | QStyle::State_Horizontal;
            bar.rect = QRect(QPoint(0, 0), area.size());
            bar.minimum = 0;
            bar.maximum = 100;
            bar.progress = fills[i];
            QPixmap drawn(area.size());
            // Pixels that the style leaves untouched stay transparent, so the cell's background
            // shows through them.
            drawn.fill(Qt::transparent);
            QPainter onto(&drawn);
            // The option's text is not switched on, so the style draws groove and filling only;
            // the words are painted separately afterwards.
            list.style()->drawControl(QStyle::CE_ProgressBar, &bar, &onto, &list);
            onto.end();
            QImage expected = background;
            QPainter painter(&expected);
            painter.setLayoutDirection(list.layoutDirection()); // as on the list itself
            painter.drawPixmap(area.topLeft(), drawn);
            painter.setFont(list.font());
            painter.setPen(list.palette().color(QPalette::Active, QPalette::Text));
            // The text is cut to six pixels less than the area, which leaves about three on each
            // side once centred: an area of 198 allows 192 for the words.
            painter.drawText(area, Qt::AlignCenter,
                             list.fontMetrics().elidedText(whole, Qt::ElideRight, area.width() - 6));
            painter.end();
            // The comparison is exact to the pixel, and the message gives the fill that failed.
            QVERIFY2(shown[i] == expected, qPrintable(QStringLiteral("fill %1").arg(fills[i])));
        }
    }

    void aProgressCellTellsTheViewOnceForAllItsValues()
    {
        QTreeWidget list;
        list.setColumnCount(2);
        auto* row = new QTreeWidgetItem(&list, {QStringLiteral("Recorder"), QString()});
        QList<QModelIndex> told;
        // One signal appends two entries, its first and last index. A list of {cell, cell}
        // therefore proves that there was a single signal and that it covered just this cell.
        connect(list.model(), &QAbstractItemModel::dataChanged, &list,
                [&](const QModelIndex& from, const QModelIndex& to) { told << from << to; });
        const QModelIndex cell = list.model()->index(0, 1);
        devices::setProgressCell(row, 1, QStringLiteral("Writing to disc... 1%"), 1, QStringLiteral("2.0 MB/s"));
        QCOMPARE(told, (QList<QModelIndex>{cell, cell}));
        told.clear();
        // Only the detail differs from the call before, and that alone must still reach the view.
        devices::setProgressCell(row, 1, QStringLiteral("Writing to disc... 1%"), 1, QStringLiteral("2.1 MB/s"));
        QCOMPARE(told, (QList<QModelIndex>{cell, cell}));
        QCOMPARE(row->data(1, devices::ProgressDetailRole).toString(), QStringLiteral("2.1 MB/s"));
        told.clear();
        // Writing the same three values again must stay silent, which spares the view a needless
        // repaint.
        devices::setProgressCell(row, 1, QStringLiteral("Writing to disc... 1%"), 1, QStringLiteral("2.1 MB/s"));
        QVERIFY(told.isEmpty());
        // Text, bar and detail all change here, yet one signal must do; the invalid value removes
        // the bar and the empty string the detail.
        devices::setProgressCell(row, 1, QStringLiteral("Closing the track"), QVariant(), QString());
        QCOMPARE(told, (QList<QModelIndex>{cell, cell}));
        QCOMPARE(row->text(1), QStringLiteral("Closing the track"));
        QVERIFY(!row->data(1, devices::ProgressRole).isValid());
        QVERIFY(row->data(1, devices::ProgressDetailRole).toString().isEmpty());
    }

    void aRecorderNameKeepsItsDevice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QString tower = QStringLiteral("YOYODYNE WARP DRIVE (/dev/sr1)");
        const QString pseudo =
            QStringLiteral("YOYODYNE WARP DRIVE (/tmp/quorvel-run-7Hq2/a/long/scratch/folder/target-3)");
        // Start and end both hold the whole name, so the result has to be the name itself, without
        // an ellipsis.
        QTest::newRow("fits") << tower << 1000 << tower << tower;
        // The room is that of " (/dev/sr1)" plus "YOYODYN", so the device stays whole and the
        // model gives way, keeping at least "YOYO" ahead of the ellipsis.
        QTest::newRow("model cut") << tower << 0 << "YOYO"
                                   << " (/dev/sr1)";
        // Here the room is "/target-3)" plus "YOYODYN", too little for the model. The result
        // starts at the bracket, and the path loses its middle.
        QTest::newRow("path cut before its last part") << pseudo << 0 << "(/tmp"
                                                       << "/target-3)";
        // Not even the last part fits, so its front is dropped: the number at the end is what
        // tells the recorders apart.
        QTest::newRow("only the last part, cut at its start") << pseudo << -1 << Cut << "-3)";
        QTest::newRow("no device: cut in the middle")
            << QStringLiteral("A RECORDER NAME WITHOUT ANY DEVICE PART") << 0 << "A REC"
            << "PART";
    }

    void aRecorderNameKeepsItsDevice()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QFontMetrics metrics(QApplication::font());
        // 0: the device and a little more; -1: less than the last part of the path.
        if (width == 0)
            width = metrics.horizontalAdvance(end) + metrics.horizontalAdvance(QStringLiteral("YOYODYN"));
        else if (width == -1)
            width = metrics.horizontalAdvance(QStringLiteral("/target-3)")) - 2;
        const QString cut = devices::elideRecorderName(name, metrics, width);
        QVERIFY2(cut.startsWith(start) && cut.endsWith(end), qPrintable(cut));
        QVERIFY2(metrics.horizontalAdvance(cut) <= width, qPrintable(cut));
        // An ellipsis must appear exactly when the name was shortened, which covers the uncut row
        // as well.
        QCOMPARE(cut.contains(Cut), cut != name);
    }

    void recordersOfOneModelStayApartInBothLists()
    {
        const QByteArray folder = "/tmp/quorvel-tower-scratch-folder-of-a-long-test-run";
        BurnFixture f;
        // The long write time keeps the burn going while both lists are inspected.
        QVERIFY(f.start(towerOfOneModel(folder, 4, "WriteSeconds=30")));
        f.useImage(2048);
        QTreeWidget* recorders = f.window->lw_Recorders;
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTreeWidget* progress = f.window->lw_Progress;
        // The cell's width is read from the list's layout, so the progress list must be on screen
        // before its texts are asked for.
        QTRY_VERIFY(progress->isVisible());
        for (QTreeWidget* list : {recorders, progress}) {
            QStringList rows;
            for (int row = 0; row < 4; ++row) {
                const QString text = shown(list, row, 0);
                const QString whole = list->topLevelItem(row)->text(0);
                QVERIFY2(text != whole, qPrintable(text)); // the folder is too long for the cell
                // Row 0 must end in "/target-1)", row 3 in "/target-4)": the cut may take the
                // model or the folder but not the part that differs.
                QVERIFY2(text.endsWith(QStringLiteral("/target-%1)").arg(row + 1)), qPrintable(text));
                rows << text;
            }
            // If two rows looked alike, removing duplicates would leave fewer than four.
            rows.removeDuplicates();
            QCOMPARE(rows.size(), 4);
        }
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
    }

    void aCutCellShowsItsWholeTextAsTooltip()
    {
        const QString longError =
            QStringLiteral("SCSI error on write(1184,16): [3 0C 00] Write error. The medium may be "
                           "damaged or of a kind the drive does not write well.");
        BurnFixture f;
        // Drive 0 has a long name and fails with the long error, so both of its progress cells are
        // cut. Drive 1 has a short name and is not ready, so both of its cells fit.
        QVERIFY(
            f.start("[Drive0]\nName=YOYODYNE WARP DRIVE (/tmp/quorvel-tower-scratch-folder-of-a-long-run/target-1)\n"
                    "WriteSeconds=0.2\nOutcome=fail\nError=" +
                    longError.toUtf8() + "\n[Drive1]\nName=SIM\nReady=0\n"));
        f.useImage(2048);
        QTreeWidget* recorders = f.window->lw_Recorders;
        QCOMPARE(toolTip(recorders, 0, 0), recorders->topLevelItem(0)->text(0));
        // The tooltip of the cell before may still be fading. Each retry sends a new help event
        // and looks again until none is left.
        QTRY_VERIFY(toolTip(recorders, 1, 0).isEmpty()); // "SIM" fits

        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QTreeWidget* progress = f.window->lw_Progress;
        // The row must hold the complete error, because the tooltip can show only what was stored
        // there uncut.
        QCOMPARE(f.status(0), longError);
        QCOMPARE(toolTip(progress, 0, 1), longError);
        QTRY_VERIFY(toolTip(progress, 1, 1).isEmpty()); // "The drive is not ready." fits
        QCOMPARE(toolTip(progress, 0, 0), progress->topLevelItem(0)->text(0));
    }
};

QUORVEL_TEST_MAIN(TestListLook)
#include "test_list_look.moc"
