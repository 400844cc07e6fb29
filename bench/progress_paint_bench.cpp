// SPDX-License-Identifier: GPL-2.0-or-later
// How much one paint of the progress list's Status cells costs: eight rows whose status, bar and
// speed change before every paint, painted straight into the list's viewport (offscreen).
//   progress_paint_bench [paints]

#include "devices/ListCellLook.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {
// Separates the CPU time of changing eight rows from that of painting their Status cells. main
// shows the list once to settle its layout, collects the area of the cells, then in each round
// updates all rows and repaints just that area. The clock counts only this thread's CPU time, so
// waiting and other processes do not add to the figures.
std::int64_t cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; a platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paints = argc > 1 ? std::atoi(argv[1]) : 3000;
    QTreeWidget list;
    list.setColumnCount(3);
    list.setHeaderHidden(true);
    list.setRootIsDecorated(false);
    list.setUniformRowHeights(true);
    list.header()->setStretchLastSection(true);
    list.setIconSize(QSize(20, 20));
    devices::applyListLook(&list, 0, true);
    list.setColumnWidth(0, 230);
    list.setColumnWidth(1, 200);
    list.resize(520, 260);
    QList<QTreeWidgetItem*> rows;
    for (int r = 0; r < 8; ++r) {
        auto* row = new QTreeWidgetItem(
            &list, {QStringLiteral("Bench Recorder %1 (/dev/sr%1)").arg(r), QString(), QStringLiteral("0:01")});
        row->setTextAlignment(1, Qt::AlignCenter);
        rows.push_back(row);
    }
    list.show();
    // Lets the list be shown and laid out, so that the rectangles below are its real ones.
    QApplication::processEvents();
    QRegion status;
    for (QTreeWidgetItem* row : rows)
        status += list.visualRect(list.model()->index(list.indexOfTopLevelItem(row), 1));
    std::int64_t setNs = 0;
    std::int64_t paintNs = 0;
    for (int i = 0; i < paints; ++i) {
        const std::int64_t t0 = cpuNs();
        for (int r = 0; r < rows.size(); ++r) {
            // Moves each row by one percent per paint and wraps after 100, with rows 7 apart: in
            // round 50, row 3 shows (50 + 21) % 101 = 71.
            const int percent = (i + r * 7) % 101;
            rows[r]->setText(1, QStringLiteral("Writing to disc... %1%").arg(percent));
            rows[r]->setData(1, devices::ProgressRole, percent);
            rows[r]->setData(1, devices::ProgressDetailRole,
                             QStringLiteral("%1 MB/s, 0:%2 left")
                                 .arg(10.0 + (i % 50) / 10.0, 0, 'f', 1)
                                 .arg(99 - percent % 60, 2, 10, QLatin1Char('0')));
        }
        const std::int64_t t1 = cpuNs();
        // repaint paints before it returns, so the cost falls between the two clock readings;
        // update would only queue it.
        list.viewport()->repaint(status);
        const std::int64_t t2 = cpuNs();
        setNs += t1 - t0;
        paintNs += t2 - t1;
    }
    std::printf("%d paints of 8 Status cells: setting the rows %.1f us, paint %.1f us (%.1f us a cell)\n", paints,
                setNs / 1000.0 / paints, paintNs / 1000.0 / paints, paintNs / 1000.0 / paints / 8);
    return 0;
}
