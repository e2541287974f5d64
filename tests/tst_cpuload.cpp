#include "common/cpuload.h"

#include <QTest>
#include <QThread>

class tst_CpuLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passThreads_data();
    void passThreads();
    void runningThreads_data();
    void runningThreads();
    void noLoadFigure();
};

void tst_CpuLoad::passThreads_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("runningElsewhere");
    QTest::addColumn<int>("expected");

    QTest::newRow("quiet: one core stays free") << 15 << 0 << 14;
    QTest::newRow("half busy: the free cores") << 15 << 7 << 8;
    QTest::newRow("all busy: half the cores") << 15 << 40 << 7;
    QTest::newRow("a count below zero") << 8 << -3 << 7;
    QTest::newRow("two cores keep both") << 2 << 0 << 2;
    QTest::newRow("two cores, one busy") << 2 << 1 << 1;
    QTest::newRow("one core") << 1 << 5 << 1;
    QTest::newRow("no count of cores") << 0 << 0 << 1;
}

void tst_CpuLoad::passThreads()
{
    QFETCH(int, cores);
    QFETCH(int, runningElsewhere);
    QFETCH(int, expected);
    QCOMPARE(CpuLoad::passThreads(cores, runningElsewhere), expected);
}

void tst_CpuLoad::runningThreads_data()
{
    QTest::addColumn<QByteArray>("loadavg");
    QTest::addColumn<std::optional<int>>("expected");

    QTest::newRow("quiet") << QByteArray("0.52 0.58 0.59 1/687 12345\n") << std::optional<int>(1);
    QTest::newRow("busy") << QByteArray("7.91 7.02 3.10 23/912 4242\n") << std::optional<int>(23);
    QTest::newRow("no slash") << QByteArray("0.52 0.58 0.59") << std::optional<int>();
    QTest::newRow("not a number") << QByteArray("0.5 0.5 0.5 x/10 1") << std::optional<int>();
    QTest::newRow("empty") << QByteArray() << std::optional<int>();
}

void tst_CpuLoad::runningThreads()
{
    QFETCH(QByteArray, loadavg);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(CpuLoad::runningThreads(loadavg), expected);
}

// Where the system counts no running threads (Windows has no such figure), a pass takes the
// threads of a quiet machine.
void tst_CpuLoad::noLoadFigure()
{
    CpuLoad::setRunningProbe([] { return std::optional<int>(); });
    const int threads = CpuLoad::passThreads();
    CpuLoad::setRunningProbe({});
    QCOMPARE(threads, CpuLoad::passThreads(QThread::idealThreadCount(), 0));
#ifndef Q_OS_LINUX
    QCOMPARE(CpuLoad::passThreads(), threads);
#endif
}

QTEST_GUILESS_MAIN(tst_CpuLoad)
#include "tst_cpuload.moc"
