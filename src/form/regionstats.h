#pragma once

#include <QList>
#include <QString>

#include <utility>

// What a count by region found: the carriers and the provinces with their numbers, most first
// (an empty name for the numbers of no known province), and the lines that are no number.
struct RegionStats
{
    using Row = std::pair<QString, qint64>;
    QList<Row> carriers;
    QList<Row> provinces;
    qint64 otherLines = 0;

    qint64 numbers() const
    {
        qint64 sum = 0;
        for (const Row &row : carriers)
            sum += row.second;
        return sum;
    }
};
