#include "devices/ListCellLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmapCache>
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

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_oneLineRows || index.column() < 0)
        return QStyledItemDelegate::sizeHint(option, index);
    if (m_heights.size() <= index.column())
        m_heights.resize(index.column() + 1);
    Height& known = m_heights[index.column()];
    const int fontHeight = option.fontMetrics.height();
    if (known.fontHeight != fontHeight || known.iconSize != option.decorationSize) {
        known.fontHeight = fontHeight;
        known.iconSize = option.decorationSize;
        known.height = QStyledItemDelegate::sizeHint(option, index).height();
    }
    return {0, known.height};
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
    // The cell's background and selection; the bar carries its text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    const QRect area = option.rect.adjusted(1, 1, -1, -1);
    if (area.isEmpty())
        return;
    QStyleOptionProgressBar bar;
    if (widget)
        bar.initFrom(widget);
    bar.state = (option.state & (QStyle::State_Enabled | QStyle::State_Active)) | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.rect = QRect(QPoint(0, 0), area.size());
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = qBound(0, progress.toInt(), 100);
    bar.textVisible = false;
    // The style's bar costs far more to draw than its cell's text: every row of a burn is drawn
    // up to 60 times a second, and a bar only ever shows one of 101 fills at one size. Keep the
    // drawn bars, and draw the text over them.
    const QString key = QStringLiteral("quorvel-progress-%1x%2-%3-%4-%5-%6")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(bar.progress)
                            .arg(static_cast<int>(bar.state))
                            .arg(bar.palette.cacheKey())
                            .arg(reinterpret_cast<quintptr>(style));
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn;
    if (!QPixmapCache::find(key + QLatin1Char('@') + QString::number(ratio), &drawn)) {
        drawn = QPixmap(area.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter onto(&drawn);
        style->drawControl(QStyle::CE_ProgressBar, &bar, &onto, widget);
        onto.end();
        QPixmapCache::insert(key + QLatin1Char('@') + QString::number(ratio), drawn);
    }
    painter->drawPixmap(area.topLeft(), drawn);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Active, QPalette::Text));
    painter->drawText(area, Qt::AlignCenter,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, qMax(0, area.width() - 6)));
    painter->restore();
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

void applyListLook(QTreeWidget* list, int nameColumn, bool oneLineRows)
{
    auto* delegate = new ListCellDelegate(nameColumn, list);
    delegate->setOneLineRows(oneLineRows);
    QAbstractItemDelegate* before = list->itemDelegate();
    list->setItemDelegate(delegate);
    if (before && before->parent() == list)
        before->deleteLater();
}

} // namespace devices
