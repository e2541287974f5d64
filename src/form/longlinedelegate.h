#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

// Shows long rows without laying them out again on every paint. A line the model cuts short still
// gives 2,000 characters; shaping them takes a millisecond or two, and the style did it several
// times for every paint and size hint. Each long text is laid out once, and a paint hands the
// style only the characters that fall inside the area being painted.
class LongLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~LongLineDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Rows with fewer characters take the usual way.
    static constexpr int LongText = 1000;

private:
    const QTextLayout &layoutOf(const QString &text, const QFont &font) const;

    struct Layout
    {
        QFont font;
        std::shared_ptr<QTextLayout> layout;
    };
    // The texts of the long rows in sight; a few at most, so emptied whenever it grows large.
    mutable QHash<QString, Layout> m_layouts;
};
