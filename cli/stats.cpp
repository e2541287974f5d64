#include "stats.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace Stats {

namespace {

    struct Row
    {
        QString name;
        qint64 kept = 0;
        qint64 dropped = 0;
    };

    // Columns on a terminal: the names are Chinese or ASCII.
    int width(const QString &text)
    {
        int columns = 0;
        for (QChar c : text)
            columns += c.unicode() >= 0x1100 ? 2 : 1;
        return columns;
    }

    QString padded(const QString &text, int columns)
    {
        return text + QString(qMax(0, columns - width(text)), u' ');
    }

    void appendTable(QStringList &lines, const QString &heading, std::vector<Row> rows,
                     const QString &noneName, bool withDropped)
    {
        // The row of nothing known comes last, whatever its count.
        const auto none = std::find_if(rows.begin(), rows.end(),
                                       [](const Row &row) { return row.name.isEmpty(); });
        Row noneRow;
        if (none != rows.end()) {
            noneRow = *none;
            noneRow.name = noneName;
            rows.erase(none);
        }
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const Row &row) { return row.kept == 0 && row.dropped == 0; }),
                   rows.end());
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return a.kept + a.dropped > b.kept + b.dropped;
        });
        if (noneRow.kept > 0 || noneRow.dropped > 0)
            rows.push_back(noneRow);
        Row total { QCoreApplication::translate("vrxnum", "Total") };
        for (const Row &row : rows) {
            total.kept += row.kept;
            total.dropped += row.dropped;
        }
        rows.push_back(total);

        const QString keptHeading = QCoreApplication::translate("vrxnum", "Lines");
        const QString droppedHeading = QCoreApplication::translate("vrxnum", "Dropped");
        int nameColumns = width(heading);
        int keptColumns = width(keptHeading);
        int droppedColumns = width(droppedHeading);
        for (const Row &row : rows) {
            nameColumns = qMax(nameColumns, width(row.name));
            keptColumns = qMax(keptColumns, int(QString::number(row.kept).size()));
            droppedColumns = qMax(droppedColumns, int(QString::number(row.dropped).size()));
        }
        const auto line = [&](const QString &name, const QString &kept, const QString &dropped) {
            QString text = padded(name, nameColumns) + QStringLiteral("  ")
                    + QString(keptColumns - width(kept), u' ') + kept;
            if (withDropped)
                text += QStringLiteral("  ") + QString(droppedColumns - width(dropped), u' ')
                        + dropped;
            return text;
        };
        lines << line(heading, keptHeading, droppedHeading);
        for (const Row &row : rows)
            lines << line(row.name, QString::number(row.kept), QString::number(row.dropped));
    }

} // namespace

QStringList table(const NumberingPlan::Tally &tally, bool withDropped, NumberingPlan::Names names)
{
    QStringList lines;
    std::vector<Row> carriers;
    for (int carrier = 0; carrier < NumberingPlan::carrierCount(); ++carrier)
        carriers.push_back({ NumberingPlan::carrierName(carrier, names), tally.byCarrier(carrier),
                             tally.byCarrier(carrier, true) });
    appendTable(lines, QCoreApplication::translate("vrxnum", "Carrier"), carriers,
                QCoreApplication::translate("vrxnum", "(no valid number)"), withDropped);
    lines << QString();
    std::vector<Row> provinces;
    for (int province = 0; province < NumberingPlan::provinceCount(); ++province)
        provinces.push_back({ NumberingPlan::provinceName(province, names),
                              tally.byProvince(province), tally.byProvince(province, true) });
    appendTable(lines, QCoreApplication::translate("vrxnum", "Province"), provinces,
                QCoreApplication::translate("vrxnum", "(unknown)"), withDropped);
    return lines;
}

} // namespace Stats
