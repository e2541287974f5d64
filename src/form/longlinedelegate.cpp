#include "longlinedelegate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

constexpr qsizetype MaxLayouts = 64;

// The character that starts at or before x, kept off the low half of a surrogate pair.
int characterAt(const QTextLine &line, const QString &text, qreal x)
{
    int position = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    position = qBound(0, position, int(text.size()));
    if (position > 0 && position < text.size() && text.at(position).isLowSurrogate())
        --position;
    return position;
}

} // namespace

LongLineDelegate::~LongLineDelegate() = default;

const QTextLayout &LongLineDelegate::layoutOf(const QString &text, const QFont &font) const
{
    auto it = m_layouts.find(text);
    if (it != m_layouts.end() && it->font == font)
        return *it->layout;
    if (m_layouts.size() >= MaxLayouts)
        m_layouts.clear();
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(textOption);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    m_layouts.insert(text, { font, layout });
    return *layout;
}

QSize LongLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.text.size() < LongText)
        return QStyledItemDelegate::sizeHint(option, index);
    // The style's size of the row with one character, widened by the rest of the text.
    const QTextLine line = layoutOf(item.text, item.font).lineAt(0);
    const QString first = item.text.left(item.text.at(0).isHighSurrogate() ? 2 : 1);
    const qreal firstWidth = line.cursorToX(int(first.size()));
    item.text = first;
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), item.widget);
    size.rwidth() += qCeil(line.naturalTextWidth()) - qCeil(firstWidth);
    return size;
}

void LongLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.text.size() < LongText || item.direction == Qt::RightToLeft) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QTextLine line = layoutOf(item.text, item.font).lineAt(0);
    QRectF shown = item.rect;
    if (painter->hasClipping())
        shown &= painter->clipBoundingRect();
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(item.widget))
        shown &= QRectF(view->viewport()->rect());
    // A margin's worth of characters either side keeps the ones at the borders whole, and puts
    // the borders of the part handed to the style out of sight.
    constexpr qreal Slack = 64;
    const qreal from = shown.left() - item.rect.left() - Slack;
    const qreal to = shown.right() - item.rect.left() + Slack;
    const int first = from <= 0 ? 0 : characterAt(line, item.text, from);
    const int last = qMax(first, characterAt(line, item.text, to));
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    if (first == 0 && last == item.text.size()) {
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        return;
    }
    const qreal left = line.cursorToX(first);
    // The margins the style puts around the text, kept around the part.
    const int margins = qMax(0, item.rect.width() - qCeil(line.naturalTextWidth()));
    item.text = item.text.mid(first, last - first);
    // Moved right by the characters left out and just wide enough for those kept, so that the
    // style neither elides them nor places them elsewhere; the fraction of a pixel that the
    // rectangle cannot take keeps every glyph where the whole line would have put it.
    item.rect.setLeft(item.rect.left() + qFloor(left));
    item.rect.setWidth(qCeil(line.cursorToX(last) - left) + margins + 2);
    painter->save();
    painter->translate(left - qFloor(left), 0);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    painter->restore();
}
