#pragma once

#include "form/regionstats.h"

#include <QWidget>

// A bar for each row, longest first, with its name on the left and its count on the right,
// painted to fit the widget's height: the rows beyond what fits are summed up in the last bar.
class RegionChart : public QWidget
{
    Q_OBJECT
    // The bars drawn, each as its name, a blank and its count.
    Q_PROPERTY(QStringList bars READ bars)

public:
    explicit RegionChart(QWidget *parent = nullptr);

    void setRows(const QList<RegionStats::Row> &rows);
    // The rows drawn, the last one standing for the rest where they did not all fit.
    QList<RegionStats::Row> shownRows() const;
    QStringList bars() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int barHeight() const;

    QList<RegionStats::Row> m_rows;
};
