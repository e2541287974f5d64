#include "process/linededup.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

class tst_LineDedup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsFirstInOrder_data();
    void keepsFirstInOrder();
};

void tst_LineDedup::keepsFirstInOrder_data()
{
    QTest::addColumn<int>("shardCount");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("blockSize");

    // Short blocks go through one thread, long ones through every shard's thread.
    QTest::newRow("one shard") << 1 << 20000 << 5000;
    QTest::newRow("short blocks") << 7 << 20000 << 100;
    QTest::newRow("long blocks") << 7 << 60000 << 20000;
    QTest::newRow("one long block") << 16 << 60000 << 60000;
}

void tst_LineDedup::keepsFirstInOrder()
{
    QFETCH(int, shardCount);
    QFETCH(int, lineCount);
    QFETCH(int, blockSize);

    // Few distinct values, so that most lines repeat one in the same block or an earlier one.
    QRandomGenerator random(42);
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(i % 97 == 0 ? QString() : QString::number(random.bounded(lineCount / 4)));

    QStringList expected;
    QSet<QString> seen;
    for (const QString &line : std::as_const(lines)) {
        if (!seen.contains(line)) {
            seen.insert(line);
            expected.append(line);
        }
    }

    LineDedup dedup(shardCount);
    QStringList kept;
    for (int begin = 0; begin < lineCount; begin += blockSize)
        kept += dedup.keepFirst(lines.mid(begin, blockSize));
    QCOMPARE(kept, expected);
    QCOMPARE(dedup.distinctCount(), expected.size());
    QCOMPARE(dedup.keepFirst(lines), QStringList());
}

QTEST_GUILESS_MAIN(tst_LineDedup)
#include "tst_linededup.moc"
