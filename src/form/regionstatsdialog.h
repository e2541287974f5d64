#pragma once

#include "form/regionstats.h"

#include <QDialog>

class QTableWidget;

// The counts of a list's numbers by carrier and by province, as tables and as a bar chart of
// the provinces, with a button that copies the tables as text.
class RegionStatsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RegionStatsDialog(const RegionStats &stats, QWidget *parent = nullptr);

    // Both tables, a line a row and a tab between the columns, with their headings.
    QString tableText() const;

private:
    QTableWidget *m_carriers = nullptr;
    QTableWidget *m_provinces = nullptr;
};
