#include "devices/ListCellLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

namespace devices {

namespace {

const QString Ellipsis = QStringLiteral("\u2026");

int advance(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

} // namespace

QString elideRecorderName(const QString& name, const QFontMetrics& metrics, int width)
{
    if (advance(metrics, name) <= width)
        return name;
    const qsizetype open = name.endsWith(QLatin1Char(')')) ? name.lastIndexOf(QStringLiteral(" (")) : -1;
    if (open < 0)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    const QString model = name.left(open);
    const QString device = name.mid(open); // " (/dev/sr1)"
    // Cut the model, so long as at least its first letter and the cut mark stay.
    const int modelRoom = width - advance(metrics, device);
    if (modelRoom >= advance(metrics, model.left(1) + Ellipsis))
        return metrics.elidedText(model, Qt::ElideRight, modelRoom) + device;
    // The device alone is too long: keep its last part, cut the path before it.
    const QString device1 = device.mid(1); // "(/long/path/target)"
    const qsizetype slash = device1.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? device1 : device1.mid(slash);
    const int pathRoom = width - advance(metrics, last);
    if (slash > 0 && pathRoom >= advance(metrics, device1.left(1) + Ellipsis))
        return metrics.elidedText(device1.left(slash), Qt::ElideRight, pathRoom) + last;
    return metrics.elidedText(last, Qt::ElideLeft, width);
}

ListCellDelegate::ListCellDelegate(int nameColumn, QObject* parent) : QStyledItemDelegate(parent), m_nameColumn(nameColumn)
{
}

int ListCellDelegate::textRoom(const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps this margin on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return text.width() - 2 * margin;
}

QString ListCellDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    return option.fontMetrics.elidedText(cell.text, cell.textElideMode, textRoom(cell));
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != m_nameColumn || option->rect.isEmpty())
        return;
    const int room = textRoom(*option);
    if (room > 0)
        option->text = elideRecorderName(option->text, option->fontMetrics, room);
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QString text = cell.text;
    const QString detail = index.data(ProgressDetailRole).toString();
    if (!detail.isEmpty())
        text += QStringLiteral("  ") + detail;
    // The cell's background, selection and focus, without its text: the bar carries it.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionProgressBar bar;
    if (widget)
        bar.initFrom(widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = qBound(0, progress.toInt(), 100);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.text = option.fontMetrics.elidedText(text, Qt::ElideRight, qMax(0, bar.rect.width() - 6));
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

bool ListCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString whole = index.data(Qt::DisplayRole).toString();
    const QString tip = shownText(option, index) != whole ? whole : QString();
    // An empty text hides a tooltip that another cell showed.
    QToolTip::showText(event->globalPos(), tip, view);
    event->setAccepted(!tip.isEmpty());
    return !tip.isEmpty();
}

void applyListLook(QTreeWidget* list, int nameColumn)
{
    list->setItemDelegate(new ListCellDelegate(nameColumn, list));
}

} // namespace devices
