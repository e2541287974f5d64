#include "regionstatsdialog.h"

#include "form/regionchart.h"
#include "process/numberingplan.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QList<RegionStats::Row> named(QList<RegionStats::Row> rows)
{
    for (RegionStats::Row &row : rows) {
        if (row.first.isEmpty())
            row.first = RegionStatsDialog::tr("未知");
    }
    return rows;
}

QTableWidget *newTable(const QString &heading, const QList<RegionStats::Row> &rows, qint64 total,
                       QWidget *parent)
{
    auto *table = new QTableWidget(int(rows.size()), 3, parent);
    table->setHorizontalHeaderLabels(
            { heading, RegionStatsDialog::tr("号码数"), RegionStatsDialog::tr("占比") });
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QLocale locale;
    for (int i = 0; i < rows.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(rows.at(i).first));
        auto *count = new QTableWidgetItem(QString::number(rows.at(i).second));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 1, count);
        const double share = total > 0 ? 100.0 * double(rows.at(i).second) / double(total) : 0;
        auto *percent = new QTableWidgetItem(locale.toString(share, 'f', 1) + QLatin1Char('%'));
        percent->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 2, percent);
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return table;
}

QString textOf(const QTableWidget *table)
{
    QStringList lines;
    QStringList heading;
    for (int column = 0; column < table->columnCount(); ++column)
        heading << table->horizontalHeaderItem(column)->text();
    lines << heading.join(QLatin1Char('\t'));
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

RegionStatsDialog::RegionStatsDialog(const RegionStats &stats, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("归属地统计"));
    const qint64 numbers = stats.numbers();
    auto *summary
            = new QLabel(tr("共%1个号码，另有%"
                            "2行不是可分配的手机号码。运营商是号段当初分配给的运营商，携号转网后"
                            "可能已不同。")
                                 .arg(numbers)
                                 .arg(stats.otherLines),
                         this);
    summary->setWordWrap(true);
    m_carriers = newTable(tr("运营商"), named(stats.carriers), numbers, this);
    m_provinces = newTable(tr("省份"), named(stats.provinces), numbers, this);
    auto *chart = new RegionChart(this);
    chart->setObjectName(QStringLiteral("provinceChart"));
    chart->setRows(named(stats.provinces));

    auto *tables = new QHBoxLayout;
    tables->addWidget(m_carriers, 2);
    tables->addWidget(m_provinces, 3);
    tables->addWidget(chart, 4);

    // What the counts rest on: segments are given out and renamed year by year.
    auto *source = new QLabel(tr("号段数据：%1").arg(NumberingPlan::dataVersion()), this);
    source->setObjectName(QStringLiteral("dataSource"));
    source->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(tr("复制表格"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(tableText()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(summary);
    column->addLayout(tables, 1);
    column->addWidget(source);
    column->addWidget(buttons);
    resize(860, 480);
}

QString RegionStatsDialog::tableText() const
{
    return textOf(m_carriers) + QStringLiteral("\n\n") + textOf(m_provinces) + QLatin1Char('\n');
}
