#include "regionchart.h"

#include <QPainter>

RegionChart::RegionChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(barHeight() * 4);
}

void RegionChart::setRows(const QList<RegionStats::Row> &rows)
{
    m_rows = rows;
    updateGeometry();
    update();
}

int RegionChart::barHeight() const
{
    return fontMetrics().height() + 4;
}

QList<RegionStats::Row> RegionChart::shownRows() const
{
    const int fit = qMax(1, height() / barHeight());
    if (m_rows.size() <= fit)
        return m_rows;
    QList<RegionStats::Row> shown = m_rows.first(fit - 1);
    qint64 rest = 0;
    for (qsizetype i = fit - 1; i < m_rows.size(); ++i)
        rest += m_rows.at(i).second;
    shown.append({ tr("其他"), rest });
    return shown;
}

QStringList RegionChart::bars() const
{
    QStringList texts;
    for (const RegionStats::Row &row : shownRows())
        texts << row.first + QLatin1Char(' ') + QString::number(row.second);
    return texts;
}

QSize RegionChart::sizeHint() const
{
    return QSize(360, barHeight() * int(qMin<qsizetype>(m_rows.size(), 12)));
}

void RegionChart::paintEvent(QPaintEvent *)
{
    const QList<RegionStats::Row> rows = shownRows();
    if (rows.isEmpty())
        return;
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    int nameWidth = 0;
    int countWidth = 0;
    qint64 most = 1;
    for (const RegionStats::Row &row : rows) {
        nameWidth = qMax(nameWidth, metrics.horizontalAdvance(row.first));
        countWidth = qMax(countWidth, metrics.horizontalAdvance(QString::number(row.second)));
        most = qMax(most, row.second);
    }
    const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    const int barsLeft = nameWidth + gap;
    const int barsWidth = qMax(1, width() - barsLeft - countWidth - gap);
    const QColor bar = palette().color(QPalette::Highlight);
    for (int i = 0; i < rows.size(); ++i) {
        const QRect line(0, i * barHeight(), width(), barHeight());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(line.adjusted(0, 0, -(width() - nameWidth), 0),
                         Qt::AlignRight | Qt::AlignVCenter, rows.at(i).first);
        const int length = qMax(1, int(double(rows.at(i).second) / double(most) * barsWidth));
        painter.fillRect(QRect(barsLeft, line.top() + 2, length, line.height() - 4), bar);
        painter.drawText(
                QRect(barsLeft + length + gap / 2, line.top(), countWidth + gap, line.height()),
                Qt::AlignLeft | Qt::AlignVCenter, QString::number(rows.at(i).second));
    }
}
