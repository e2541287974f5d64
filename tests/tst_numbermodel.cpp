#include "model/listdiscarder.h"
#include "model/numbermodel.h"
#include "support/testfiles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// "line 1", "line 2", ...
QStringList textLines(int count)
{
    return numberedLines(count, QStringLiteral("line %1"), 0, 1);
}

// Reaches rows the view has not fetched yet, as a view scrolling ahead would.
class UnfetchedRowsModel : public NumberModel
{
public:
    using NumberModel::createIndex;
};

} // namespace

// Every test turns off the tester's own fetching: the batches are what is under test, and the
// tester would otherwise fetch from inside its reset checks.
class tst_NumberModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyModel();
    void batches_data();
    void batches();
    void dataRoles();
    void longLineShownCut_data();
    void longLineShownCut();
    void resetOnEveryStore();
    void copiesAreIndependent();
    void storeFromWorkerThread();
    void replacedListFreedOffThisThread_data();
    void replacedListFreedOffThisThread();
};

void tst_NumberModel::emptyModel()
{
    NumberModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tester.setUseFetchMore(false);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.getNumberCount(), 0);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(inserted.count(), 0);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setNumberList({ QStringLiteral("a") });
    model.clearNumberList();
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.getNumberCount(), 0);
    QVERIFY(!model.canFetchMore(QModelIndex()));

    // Nothing on show changes.
    model.setNumberList(QStringList());
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 0);
}

void tst_NumberModel::batches_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QList<int>>("rowCounts");

    QTest::newRow("none") << 0 << QList<int> { 0 };
    QTest::newRow("one") << 1 << QList<int> { 1 };
    QTest::newRow("one batch") << 500 << QList<int> { 500 };
    QTest::newRow("one over") << 501 << QList<int> { 500, 501 };
    QTest::newRow("three batches") << 1234 << QList<int> { 500, 1000, 1234 };
}

void tst_NumberModel::batches()
{
    QFETCH(int, lineCount);
    QFETCH(QList<int>, rowCounts);

    NumberModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tester.setUseFetchMore(false);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.setNumberList(textLines(lineCount));
    for (int i = 0; i < rowCounts.size(); ++i) {
        if (i > 0) {
            QVERIFY(model.canFetchMore(QModelIndex()));
            model.fetchMore(QModelIndex());
        }
        QCOMPARE(model.rowCount(), rowCounts.at(i));
        QCOMPARE(model.getNumberCount(), lineCount);
    }
    QVERIFY(!model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), rowCounts.last());

    QCOMPARE(inserted.count(), lineCount ? rowCounts.size() : 0);
    for (int i = 0; i < inserted.count(); ++i) {
        const int first = i == 0 ? 0 : rowCounts.at(i - 1);
        QVERIFY(!inserted.at(i).at(0).value<QModelIndex>().isValid());
        QCOMPARE(inserted.at(i).at(1).toInt(), first);
        QCOMPARE(inserted.at(i).at(2).toInt(), rowCounts.at(i) - 1);
    }
}

void tst_NumberModel::dataRoles()
{
    UnfetchedRowsModel model;
    QStringList lines = textLines(1234);
    lines[3] = QString();
    model.setNumberList(lines);

    QCOMPARE(model.data(model.index(0)), QVariant(QStringLiteral("line 1")));
    QCOMPARE(model.data(model.index(0), Qt::EditRole), QVariant(QStringLiteral("line 1")));
    QCOMPARE(model.data(model.index(3)).toString(), QString());
    QVERIFY(model.data(model.index(3)).isValid());
    // Rows that exist but are not exposed yet still answer.
    QCOMPARE(model.data(model.createIndex(700, 0)), QVariant(QStringLiteral("line 701")));
    QVERIFY(!model.data(model.createIndex(1234, 0)).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.data(model.createIndex(-1, 0)).isValid());
    for (int role : { int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::UserRole) })
        QVERIFY(!model.data(model.index(0), role).isValid());
    QCOMPARE(model.flags(model.index(0)) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

void tst_NumberModel::longLineShownCut_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    const QString limit(NumberModel::DisplayLength, QLatin1Char('a'));
    const QString ellipsis(QChar(0x2026));
    const QString pair = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("at the limit") << limit << limit;
    QTest::newRow("one over") << limit + QLatin1Char('b') << limit + ellipsis;
    QTest::newRow("pair at the limit") << limit.left(NumberModel::DisplayLength - 1) + pair
                                       << limit.left(NumberModel::DisplayLength - 1) + ellipsis;
    QTest::newRow("ten million") << QString(10000000, QLatin1Char('7')) + QLatin1Char('x')
                                 << QString(NumberModel::DisplayLength, QLatin1Char('7'))
                    + ellipsis;
}

// Only the display role cuts a long line short, so that the view does not lay out all of it.
void tst_NumberModel::longLineShownCut()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);

    NumberModel model(nullptr);
    const QStringList lines { QStringLiteral("short"), line };
    model.setNumberList(lines);
    QCOMPARE(model.data(model.index(1)).toString(), shown);
    QCOMPARE(model.data(model.index(1), Qt::EditRole).toString(), line);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("short"));
    QCOMPARE(model.getNumberList(), lines);
}

// Another list starts the views again at its first rows; the list on show, stored again as an
// export does, leaves them where they were.
void tst_NumberModel::resetOnEveryStore()
{
    NumberModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tester.setUseFetchMore(false);
    const QStringList lines = textLines(1234);
    model.setNumberList(lines);
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 1000);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setNumberList(model.getNumberList());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.rowCount(), 1000);

    model.setNumberList(textLines(1234));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 500);
    model.clearNumberList();
    model.clearNumberList();
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 0);
}

void tst_NumberModel::copiesAreIndependent()
{
    NumberModel model(nullptr);
    model.setNumberList({ QStringLiteral("a"), QStringLiteral("b") });
    QStringList copy = model.getNumberList();
    model.clearNumberList();
    QCOMPARE(copy, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));

    model.setNumberList(copy);
    copy[0] = QStringLiteral("changed");
    QCOMPARE(model.getNumberList().first(), QStringLiteral("a"));
}

// A worker stores lists while the view keeps reading; the reads must stay consistent and the
// last list stored must be in place before a signal the worker emits afterwards is handled.
void tst_NumberModel::storeFromWorkerThread()
{
    NumberModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tester.setUseFetchMore(false);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    std::atomic_bool done { false };
    int countSeenAtSignal = -1;
    QObject receiver;
    QThread *worker = QThread::create([&] {
        for (int round = 1; round <= 50; ++round) {
            model.setNumberList(textLines(round * 37));
            (void)model.getNumberList().size();
            (void)model.getNumberCount();
        }
        model.clearNumberList();
        model.setNumberList(textLines(1234));
        QMetaObject::invokeMethod(
                &receiver, [&] { countSeenAtSignal = model.getNumberCount(); },
                Qt::QueuedConnection);
        done = true;
    });
    worker->start();
    while (!done || countSeenAtSignal < 0) {
        for (int row = 0; row < model.rowCount(); row += 97)
            QVERIFY(model.data(model.index(row)).toString().startsWith(QLatin1String("line ")));
        QCoreApplication::processEvents();
    }
    QVERIFY(worker->wait(30000));
    delete worker;

    QCOMPARE(countSeenAtSignal, 1234);
    QCOMPARE(model.rowCount(), 500);
    QCOMPARE(reset.count(), 52);
    QVERIFY(model.thread() == QThread::currentThread());
}

void tst_NumberModel::replacedListFreedOffThisThread_data()
{
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("last copy, stored here") << false << false;
    QTest::newRow("last copy, stored by a worker") << false << true;
    QTest::newRow("copy held elsewhere") << true << false;
}

// The lines of a list the model lets go are freed, together with what that leaves in the heaps,
// on the discarding thread, never on the model's: freeing them would hold the GUI thread. A list
// still held elsewhere is that holder's.
void tst_NumberModel::replacedListFreedOffThisThread()
{
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, fromWorker);
    struct Freed
    {
        std::thread::id thread;
        qsizetype lines;
    };
    std::mutex mutex;
    std::vector<Freed> freed;
    ListDiscarder::setAfterFree([&](qsizetype lines) {
        const std::lock_guard lock(mutex);
        freed.push_back({ std::this_thread::get_id(), lines });
    });
    const auto freedSoFar = [&] {
        const std::lock_guard lock(mutex);
        return freed;
    };
    // The lists of the models of earlier tests may still be on their way.
    ListDiscarder::discard(textLines(7));
    QTRY_VERIFY_WITH_TIMEOUT(!freedSoFar().empty() && freedSoFar().back().lines == 7, 60000);
    {
        const std::lock_guard lock(mutex);
        freed.clear();
    }

    {
        NumberModel model(nullptr);
        QStringList held;
        {
            QStringList first = textLines(70000);
            if (heldElsewhere)
                held = first;
            model.setNumberList(std::move(first));
        }
        const QStringList second = textLines(3);
        if (fromWorker) {
            QThread *worker = QThread::create([&] { model.setNumberList(second); });
            worker->start();
            QVERIFY(worker->wait(30000));
            delete worker;
            QTRY_COMPARE(model.getNumberCount(), 3);
        } else {
            model.setNumberList(second);
        }
        // The discarding thread frees in order: once this one has gone, so has any before it.
        ListDiscarder::discard(textLines(5));
        QTRY_VERIFY_WITH_TIMEOUT(!freedSoFar().empty() && freedSoFar().back().lines == 5, 60000);
        if (heldElsewhere)
            QCOMPARE(held.at(69999), QStringLiteral("line 70000"));
    }
    ListDiscarder::setAfterFree({});

    const std::vector<Freed> seen = freedSoFar();
    std::vector<qsizetype> counts;
    for (const Freed &list : seen) {
        QVERIFY(list.thread != std::this_thread::get_id());
        counts.push_back(list.lines);
    }
    const std::vector<qsizetype> expected
            = heldElsewhere ? std::vector<qsizetype> { 5 } : std::vector<qsizetype> { 70000, 5 };
    QCOMPARE(counts, expected);
}

QTEST_MAIN(tst_NumberModel)
#include "tst_numbermodel.moc"
