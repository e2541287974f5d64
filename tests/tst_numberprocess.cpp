/*
 * Drives the list-processing worker through its tasks and compares the stored list, the emitted
 * signals and the way each run ends. A typical test fills a NumberModel, attaches it to the
 * process with setModel(), chooses a task with setTask(), runs it, then reads the model back. Some
 * tests call run() directly, so signals and results arrive at once on the test thread; others call
 * start() and must wait() and deliver posted events before looking. mixedLines() and
 * expectedEvents() supply the common input and the signal sequence expected from it. The remaining
 * tests cover the memory estimate, stopping, failed allocations and the chunked pool runner
 * beneath.
 */
#include "common/parallelchunks.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "process/numberprocess_p.h"
#include "process/operation.h"
#include "support/heldstart.h"
#include "support/taskends.h"
#include "support/testfiles.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

// Allows the optional to be a test data column and be fetched back. The macro has to stand at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<Operation>)

namespace {

// Runs an operation on the calling thread, where the model stores its list at once.
class Process : public NumberProcess
{
public:
    using NumberProcess::run;
};

// What the worker emits, in order, as one text per signal.
class SignalLog : public QObject
{
public:
    // A receiver living on the test thread; with a worker thread the signals arrive queued.
    explicit SignalLog(NumberProcess *process)
    {
        // The log object is the context of the connection, so the thread it lives in decides
        // delivery: an emission from the same thread runs the lambda at once, one from a worker
        // waits until this thread handles events. Tests that call start() must therefore let
        // events through before reading the log.
        connect(process, &NumberProcess::progressMax, this,
                [this](int value) { m_events.append(QStringLiteral("max %1").arg(value)); });
        connect(process, &NumberProcess::progressCur, this,
                [this](int value) { m_events.append(QStringLiteral("cur %1").arg(value)); });
        connect(process, &NumberProcess::numberProcessed, this, [this](NumberModel *model) {
            m_events.append(QStringLiteral("done"));
            // The count is taken inside the handler rather than after the run. With a direct run
            // it shows that the new list was already in the model when the signal went out.
            m_countWhenDone = model->getNumberCount();
        });
    }

    // Returned as a copy, so a caller's list does not grow with later signals.
    QStringList events() const { return m_events; }
    int countWhenDone() const { return m_countWhenDone; }

private:
    QStringList m_events;
    // Stays -1 until numberProcessed arrives, which keeps "never done" apart from a finished but
    // empty list.
    int m_countWhenDone = -1;
};

// Builds the full signal sequence of a task that succeeds on a list short enough to be reported
// every hundred lines. For 250 lines it is max 250, cur 1, cur 101, cur 201, cur 250, done; for an
// empty list only max 0 and done. The count is that of the lines read, not of those left
// afterwards.
QStringList expectedEvents(int lineCount)
{
    QStringList events = { QStringLiteral("max %1").arg(lineCount) };
    for (int i = 0; i < lineCount; ++i) {
        // One condition covers both cases, so a last line that also falls on a hundred is reported
        // once: 101 lines give cur 1 and cur 101, not cur 101 twice.
        if (i % 100 == 0 || i == lineCount - 1)
            events.append(QStringLiteral("cur %1").arg(i + 1));
    }
    events.append(QStringLiteral("done"));
    return events;
}

// Repeats five kinds of line in a fixed order: a bare number, a name with an address, a URL, an
// empty line, and a number with leading blanks and a prefix. Every fifth line is empty, starting
// with index 3, and other tests calculate with that share: 10 lines hold 2 empty ones, 250 hold
// 50.
QStringList mixedLines(int count)
{
    const QStringList pattern = {
        QStringLiteral("13812345678"),         QStringLiteral("Zhang San <zhang.san@example.com>"),
        QStringLiteral("http://example.cn/x"), QString(),
        QStringLiteral("  86-13912345678"),
    };
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(pattern.at(i % pattern.size()));
    return lines;
}

// The moment of the stop relative to the first task. The values go through the test table as int
// and are cast back, so the enum needs no metatype of its own.
enum class StopWhen { Idle, BeforeTask, AfterTask };

// Gives each operation the keys it reads, with numbers passed as text, such as "2" for a length.
// Codes that need no parameters, and codes not listed, get an empty map.
ParamMap paramsFor(int processType)
{
    switch (processType) {
    case AddPrefix:
        return { { QStringLiteral("prefix"), QStringLiteral("+") } };
    case AddSuffix:
        return { { QStringLiteral("suffix"), QStringLiteral(";") } };
    case RemovePrefix:
    case RemoveSuffix:
        return { { QStringLiteral("len"), QStringLiteral("2") } };
    case FindReplace:
        return { { QStringLiteral("before"), QStringLiteral("1") },
                 { QStringLiteral("after"), QStringLiteral("one") } };
    default:
        return {};
    }
}

} // namespace

// The class has no data members: tests build their model and process as locals, so no test depends
// on what another left behind or on the order they run in.
class tst_NumberProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the rows of a test by name: the slot x_data() runs before x(), which is then
    // called once per row. Renaming one of a pair without the other separates the test from its
    // data.
    void progress_data();
    void progress();
    void progressOfLongList();
    void operations_data();
    void operations();
    void invalidCode_data();
    void invalidCode();
    void taskAsOperation_data();
    void taskAsOperation();
    void setTaskReplacesParams();
    void secondOperationReadsFirstResult();
    void unchangedListStillStored();
    void onWorkerThread();
    void estimatedBytes_data();
    void estimatedBytes();
    void stopBeforeRun_data();
    void stopBeforeRun();
    void stopThenStart_data();
    void stopThenStart();
    void stopWhileRunning_data();
    void stopWhileRunning();
    void exportFile_data();
    void exportFile();
    void outOfMemoryKeepsTheList_data();
    void outOfMemoryKeepsTheList();
    void poolFailureReachesTheCaller();
    void finishedOnceOnEveryPath_data();
    void finishedOnceOnEveryPath();

private:
    void addEveryOperation();
};

// Fills the table for tests that must hold for any operation on the list. Exporting and counting
// regions are not among the rows. Call it from a _data() slot, as it adds the column as well as
// the rows.
void tst_NumberProcess::addEveryOperation()
{
    QTest::addColumn<int>("processType");
    // Indexed with the operation code itself, so the order must match the enum from 0 up to
    // FindReplace. A code inserted in that range needs its name here at the same place, or later
    // rows are mislabelled and the last one reads past the end.
    const char *names[]
            = { "ExtractNum", "ExtractEmail", "ExtractUrl",     "AddPrefix",  "RemovePrefix",
                "AddSuffix",  "RemoveSuffix", "RemoveBlankRow", "FindReplace" };
    for (int type = ExtractNum; type <= FindReplace; ++type)
        QTest::newRow(names[type]) << type;
    // These two codes are added by hand because the loop ends at FindReplace.
    QTest::newRow("RemoveDuplicates") << int(RemoveDuplicates);
    QTest::newRow("CheckNumbers") << int(CheckNumbers);
}

void tst_NumberProcess::progress_data()
{
    QTest::addColumn<int>("processType");
    QTest::addColumn<int>("lineCount");

    for (int type = ExtractNum; type <= FindReplace; ++type) {
        // The counts surround the reporting step of a hundred: 99 lines end before the second
        // report, 100 end just short of it, and with 101 the last line is the second report
        // itself. Zero checks that an empty list still reports max and done.
        for (int count : { 0, 1, 2, 99, 100, 101, 250 })
            QTest::addRow("type %d, %d lines", type, count) << type << count;
    }
}

// Run directly on the test thread: every signal is seen as it is emitted.
void tst_NumberProcess::progress()
{
    QFETCH(int, processType);
    QFETCH(int, lineCount);

    // The model is declared before the process, here and in the other tests, so it is destroyed
    // after the process that points to it.
    NumberModel model;
    model.setNumberList(mixedLines(lineCount));
    Process process;
    process.setModel(&model);
    process.setTask(processType, paramsFor(processType));
    SignalLog log(&process);
    QSignalSpy processed(&process, &NumberProcess::numberProcessed);
    // Created after the list was set, so the reset caused by filling the model is not counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    process.run();

    QCOMPARE(log.events(), expectedEvents(lineCount));
    QCOMPARE(processed.count(), 1);
    // The signal must hand over the very model that was set, so pointers are compared, not
    // contents.
    QCOMPARE(processed.at(0).at(0).value<NumberModel *>(), &model);
    // An empty list stays as it was on show.
    QCOMPARE(reset.count(), lineCount == 0 ? 0 : 1);
    QCOMPARE(log.countWhenDone(), model.getNumberCount());
}

// A long list reports at most a thousand steps besides its first and last line, in order.
void tst_NumberProcess::progressOfLongList()
{
    // Reporting every hundred lines would give some ten thousand signals here, so the step has to
    // widen with the length of the list.
    constexpr int lineCount = 1'000'000;
    NumberModel model;
    model.setNumberList(mixedLines(lineCount));
    Process process;
    process.setModel(&model);
    process.setTask(RemoveBlankRow, {});
    QList<int> values;
    connect(&process, &NumberProcess::progressCur, this,
            [&values](int value) { values.append(value); });

    process.run();

    // The upper limit is 1000 steps plus the first and the last line. The lower one catches
    // progress that has become too coarse to be of use.
    QVERIFY2(values.size() > 100 && values.size() <= 1002, QByteArray::number(values.size()));
    QCOMPARE(values.first(), 1);
    QCOMPARE(values.last(), lineCount);
    QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
}

// The expected lists are for mixedLines(5), one line of each kind in order. Extractions drop lines
// without a match, RemoveBlankRow drops the empty one, and the other rows keep all five, so an
// empty line becomes "+" when a prefix is added.
void tst_NumberProcess::operations_data()
{
    QTest::addColumn<int>("processType");
    QTest::addColumn<ParamMap>("params");
    QTest::addColumn<QStringList>("expected");

    const QString len = QStringLiteral("len");
    QTest::newRow("ExtractNum") << int(ExtractNum) << ParamMap()
                                << QStringList { QStringLiteral("13812345678"),
                                                 QStringLiteral("13912345678") };
    QTest::newRow("ExtractEmail") << int(ExtractEmail) << ParamMap()
                                  << QStringList { QStringLiteral("zhang.san@example.com") };
    QTest::newRow("ExtractUrl") << int(ExtractUrl) << ParamMap()
                                << QStringList { QStringLiteral("http://example.cn/x") };
    QTest::newRow("AddPrefix") << int(AddPrefix)
                               << ParamMap { { QStringLiteral("prefix"), QStringLiteral("+") } }
                               << QStringList {
                                      QStringLiteral("+13812345678"),
                                      QStringLiteral("+Zhang San <zhang.san@example.com>"),
                                      QStringLiteral("+http://example.cn/x"), QStringLiteral("+"),
                                      QStringLiteral("+  86-13912345678")
                                  };
    QTest::newRow("AddSuffix") << int(AddSuffix)
                               << ParamMap { { QStringLiteral("suffix"), QStringLiteral(";") } }
                               << QStringList {
                                      QStringLiteral("13812345678;"),
                                      QStringLiteral("Zhang San <zhang.san@example.com>;"),
                                      QStringLiteral("http://example.cn/x;"), QStringLiteral(";"),
                                      QStringLiteral("  86-13912345678;")
                                  };
    // A length of 14 exceeds the 11 characters of the first number, and that line is expected back
    // whole, not emptied. The last line has 16 characters and keeps "78".
    QTest::newRow("RemovePrefix") << int(RemovePrefix) << ParamMap { { len, QStringLiteral("14") } }
                                  << QStringList { QStringLiteral("13812345678"),
                                                   QStringLiteral("ng.san@example.com>"),
                                                   QStringLiteral(".cn/x"), QString(),
                                                   QStringLiteral("78") };
    QTest::newRow("RemoveSuffix") << int(RemoveSuffix) << ParamMap { { len, QStringLiteral("2") } }
                                  << QStringList { QStringLiteral("138123456"),
                                                   QStringLiteral(
                                                           "Zhang San <zhang.san@example.co"),
                                                   QStringLiteral("http://example.cn"), QString(),
                                                   QStringLiteral("  86-139123456") };
    QTest::newRow("RemoveBlankRow")
            << int(RemoveBlankRow) << ParamMap()
            << QStringList { QStringLiteral("13812345678"),
                             QStringLiteral("Zhang San <zhang.san@example.com>"),
                             QStringLiteral("http://example.cn/x"),
                             QStringLiteral("  86-13912345678") };
    QTest::newRow("FindReplace") << int(FindReplace)
                                 << ParamMap { { QStringLiteral("before"), QStringLiteral("an") },
                                               { QStringLiteral("after"), QStringLiteral("AN") } }
                                 << QStringList { QStringLiteral("13812345678"),
                                                  QStringLiteral(
                                                          "ZhANg SAN <zhANg.sAN@example.com>"),
                                                  QStringLiteral("http://example.cn/x"), QString(),
                                                  QStringLiteral("  86-13912345678") };
}

// Each code reaches its own operation with the keys it reads.
void tst_NumberProcess::operations()
{
    QFETCH(int, processType);
    QFETCH(ParamMap, params);
    QFETCH(QStringList, expected);

    NumberModel model;
    model.setNumberList(mixedLines(5));
    Process process;
    process.setModel(&model);
    process.setTask(processType, params);

    process.run();

    QCOMPARE(model.getNumberList(), expected);
}

void tst_NumberProcess::invalidCode_data()
{
    QTest::addColumn<int>("processType");

    // Besides both neighbours of the valid range, the extremes of int are tried, where arithmetic
    // on the code or using it as an index would go wrong.
    QTest::newRow("-1") << -1;
    QTest::newRow("one past the last") << int(CountRegions) + 1;
    QTest::newRow("the history's import step") << 100;
    QTest::newRow("minimum") << std::numeric_limits<int>::min();
    QTest::newRow("maximum") << std::numeric_limits<int>::max();
}

void tst_NumberProcess::invalidCode()
{
    QFETCH(int, processType);

    NumberModel model;
    const QStringList lines = mixedLines(3);
    model.setNumberList(lines);
    Process process;
    process.setModel(&model);
    // Usable parameters are passed, so nothing but the code itself can be the reason why the task
    // does nothing.
    process.setTask(processType, paramsFor(AddPrefix));
    SignalLog log(&process);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    process.run();

    // Not even progressMax is expected: the code is turned down before the task reports anything.
    QCOMPARE(log.events(), QStringList());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.getNumberList(), lines);
}

// Checks the translation of a code and its text parameters into an Operation on its own, without a
// model or a run. An empty optional stands for a code that is no operation on the list.
void tst_NumberProcess::taskAsOperation_data()
{
    QTest::addColumn<int>("processType");
    QTest::addColumn<ParamMap>("params");
    QTest::addColumn<std::optional<Operation>>("operation");

    const auto len = [](const char *text) {
        return ParamMap { { QStringLiteral("len"), QString::fromLatin1(text) } };
    };
    // The map also holds a suffix, which must not end up in the operation: only the key belonging
    // to the code is read.
    QTest::newRow("prefix") << int(AddPrefix)
                            << ParamMap { { QStringLiteral("prefix"), QStringLiteral("86") },
                                          { QStringLiteral("suffix"), QStringLiteral("x") } }
                            << std::optional(
                                       Operation { Operation::AddPrefix, QStringLiteral("86") });
    // A missing key gives the same operation as an empty text; it does not make the task invalid.
    QTest::newRow("suffix, key missing")
            << int(AddSuffix) << ParamMap() << std::optional(Operation { Operation::AddSuffix });
    QTest::newRow("replace") << int(FindReplace)
                             << ParamMap { { QStringLiteral("before"), QStringLiteral("a") },
                                           { QStringLiteral("after"), QStringLiteral("b") } }
                             << std::optional(Operation { Operation::Replace, QStringLiteral("a"),
                                                          QStringLiteral("b") });
    QTest::newRow("blank rows") << int(RemoveBlankRow) << ParamMap()
                                << std::optional(Operation { Operation::RemoveBlank });
    // A count is read as QString::toInt() reads it; what does not convert is 0.
    const QList<QPair<const char *, qint64>> counts {
        { "3", 3 },   { "+3", 3 },  { "100", 100 }, { "-1", -1 },        { "", 0 },
        { "abc", 0 }, { "3.0", 0 }, { "0x3", 0 },   { "2147483648", 0 },
    };
    // Each text is tried with both removing operations, since they read the same key.
    for (const auto &[text, count] : counts) {
        QTest::addRow("remove prefix '%s'", text)
                << int(RemovePrefix) << len(text)
                << std::optional(Operation { Operation::RemovePrefix, {}, {}, count });
        QTest::addRow("remove suffix '%s'", text)
                << int(RemoveSuffix) << len(text)
                << std::optional(Operation { Operation::RemoveSuffix, {}, {}, count });
    }
    QTest::newRow("export is no operation on the list")
            << int(ExportFile) << ParamMap { { QStringLiteral("filename"), QStringLiteral("x") } }
            << std::optional<Operation>();
    QTest::newRow("unknown code") << 42 << ParamMap() << std::optional<Operation>();
}

void tst_NumberProcess::taskAsOperation()
{
    QFETCH(int, processType);
    QFETCH(ParamMap, params);
    QFETCH(std::optional<Operation>, operation);

    QVERIFY(Operation::fromTask(processType, params) == operation);
}

void tst_NumberProcess::setTaskReplacesParams()
{
    NumberModel model;
    model.setNumberList({ QStringLiteral("a") });
    Process process;
    process.setModel(&model);

    process.setTask(AddPrefix, { { QStringLiteral("prefix"), QStringLiteral("x") } });
    process.run();
    QCOMPARE(model.getNumberList(), QStringList { QStringLiteral("xa") });

    // The second task carries no prefix, so it adds an empty one and "xa" stays. Had the old
    // parameters been kept and merged, the result would be "xxa".
    process.setTask(AddPrefix, { { QStringLiteral("suffix"), QStringLiteral("y") } });
    process.run();
    QCOMPARE(model.getNumberList(), QStringList { QStringLiteral("xa") });
}

// The list starts with ten digits, an empty line and "x". Adding "1" gives 13812345678, "1" and
// "1x", of which ExtractNum keeps only the first. The full number exists only after the first
// operation, so finding it proves that the second read the stored result.
void tst_NumberProcess::secondOperationReadsFirstResult()
{
    NumberModel model;
    model.setNumberList({ QStringLiteral("3812345678"), QString(), QStringLiteral("x") });
    Process process;
    process.setModel(&model);

    process.setTask(AddPrefix, { { QStringLiteral("prefix"), QStringLiteral("1") } });
    process.run();
    process.setTask(ExtractNum, {});
    process.run();

    QCOMPARE(model.getNumberList(), QStringList { QStringLiteral("13812345678") });
}

void tst_NumberProcess::unchangedListStillStored()
{
    NumberModel model;
    // The second line is a single space, not an empty string, and RemoveBlankRow is expected to
    // keep it. The operation therefore runs in full but removes nothing.
    const QStringList lines = { QStringLiteral("a"), QStringLiteral(" ") };
    model.setNumberList(lines);
    Process process;
    process.setModel(&model);
    process.setTask(RemoveBlankRow, {});
    SignalLog log(&process);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    process.run();

    QCOMPARE(log.events(), expectedEvents(2));
    // One reset shows that the result went into the model although it equals the old list.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.getNumberList(), lines);
}

// As the form uses it: started as a thread, the signals queued to the GUI thread.
void tst_NumberProcess::onWorkerThread()
{
    constexpr int lineCount = 250;
    NumberModel model;
    model.setNumberList(mixedLines(lineCount));
    Process process;
    process.setModel(&model);
    process.setTask(RemoveBlankRow, {});
    SignalLog log(&process);

    std::atomic_bool everyEmissionOnWorker { true };
    // The process is itself the QThread, so inside its run the current thread is the process
    // object. These connections have no receiver object, so the lambda runs directly in the
    // emitting thread; that is also why the flag is atomic.
    const auto checkThread = [&] {
        if (QThread::currentThread() != &process)
            everyEmissionOnWorker = false;
    };
    connect(&process, &NumberProcess::progressMax, checkThread);
    connect(&process, &NumberProcess::progressCur, checkThread);
    connect(&process, &NumberProcess::numberProcessed, checkThread);
    // Room is made on the worker too, before the list it is made for is changed.
    // Published through an atomic: QThread::wait() orders it too, but inside Qt, where a race
    // detector does not see it.
    QStringList roomMadeFor;
    std::atomic_bool roomMade { false };
    // The hook captures locals by reference, so the thread must have ended before the test
    // returns; the wait() below sees to that. The lines are copied first and the flag is stored
    // last, so whoever sees the flag also sees the complete copy.
    NumberProcessPrivate::get(&process)->roomMaker = [&](const QStringList &lines) {
        checkThread();
        roomMadeFor = lines;
        roomMade.store(true, std::memory_order_release);
    };

    process.start();
    QVERIFY(process.wait());
    QVERIFY(everyEmissionOnWorker);
    QVERIFY(roomMade.load(std::memory_order_acquire));
    QCOMPARE(roomMadeFor, mixedLines(lineCount));

    // The thread has ended, but its signals are still queued here. The macro handles events while
    // it retries, and that delivers them.
    QTRY_COMPARE(log.events(), expectedEvents(lineCount));
    // One line in five is empty: 250 - 50 leaves 200.
    QCOMPARE(log.countWhenDone(), lineCount - lineCount / 5);
    QStringList expected = mixedLines(lineCount);
    expected.removeAll(QString());
    QCOMPARE(model.getNumberList(), expected);
}

void tst_NumberProcess::estimatedBytes_data()
{
    addEveryOperation();
}

// The form refuses a command whose estimate does not fit: too high an estimate refuses what would
// fit, too low one lets the system end the host. Held against what a run makes on a list of
// strings of their own, as an import makes them, larger than the estimate's sample.
void tst_NumberProcess::estimatedBytes()
{
    QFETCH(int, processType);

    QStringList lines;
    // The copy from raw characters gives each line its own buffer. Appending the line itself would
    // share the few pattern strings, and the list would be far smaller in memory than an imported
    // one.
    for (const QString &line : mixedLines(50000))
        lines.append(QString(line.constData(), line.size()));
    // The dedup at its most: every line differs, each with an entry in its table.
    if (processType == RemoveDuplicates) {
        // 13800000000 plus the index gives 50000 different numbers of 11 digits, so nothing is
        // dropped as a duplicate.
        for (qsizetype i = 0; i < lines.size(); ++i)
            lines[i] = QString::number(13800000000LL + i);
    }
    NumberModel model;
    model.setNumberList(lines);
    Process process;
    process.setModel(&model);
    process.setTask(processType, paramsFor(processType));
    // Asked for before the run, as the estimate is about work still to be done.
    const qint64 estimate = process.estimatedBytes(lines);

    process.run();
    const QStringList result = model.getNumberList();
    // Remembers the buffers the input uses. A result line with one of these addresses shares the
    // old string and costs only its entry. The local list keeps the buffers alive during the run,
    // so an address cannot be reused for a new string.
    QSet<const QChar *> given;
    for (const QString &line : std::as_const(lines))
        given.insert(line.constData());
    // The entries of the parallel parts and of the whole result, and the strings it made.
    const qint64 entry = qint64(sizeof(QString));
    // Where a QString takes 24 bytes, 50000 remaining lines count 2 * 50000 * 24 = 2,400,000 bytes
    // before any new string is added.
    qint64 made = 2 * qint64(result.size()) * entry;
    for (const QString &line : result) {
        // A new string counts 32 bytes plus two for each UTF-16 unit, so one of 11 characters
        // counts 54.
        if (!given.contains(line.constData()))
            made += 32 + 2 * line.size();
    }
    // The table of the dedup adds a third entry per line. With 24-byte entries and no new strings
    // that makes 3,600,000 bytes, and an estimate from 3,240,000 to 5,400,000 is accepted.
    if (processType == RemoveDuplicates)
        made += qint64(result.size()) * entry;
    const QString figures = QStringLiteral("estimate %1, made %2").arg(estimate).arg(made);
    QVERIFY2(estimate >= made * 9 / 10, qPrintable(figures));
    QVERIFY2(estimate <= made * 3 / 2, qPrintable(figures));
}

void tst_NumberProcess::stopBeforeRun_data()
{
    addEveryOperation();
}

// A stop between start() and the first step of the task ends the task before it touches the
// list, as when the form is destroyed just after starting a command.
void tst_NumberProcess::stopBeforeRun()
{
    QFETCH(int, processType);

    NumberModel model;
    const QStringList lines = mixedLines(10);
    model.setNumberList(lines);
    NumberProcess process;
    process.setModel(&model);
    process.setTask(processType, paramsFor(processType));
    SignalLog log(&process);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    startHeld(process, [&] { process.stop(); });
    QVERIFY(process.wait(30000));
    // Signals from the worker would still be waiting in the queue at this point. Delivering them
    // first is what makes the empty log below mean that nothing was emitted.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(log.events(), QStringList());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.getNumberList(), lines);
}

void tst_NumberProcess::stopThenStart_data()
{
    QTest::addColumn<int>("when");
    QTest::newRow("stop while idle") << int(StopWhen::Idle);
    QTest::newRow("task stopped before it began") << int(StopWhen::BeforeTask);
    QTest::newRow("stop after a task ended") << int(StopWhen::AfterTask);
}

// A stop is for the task in hand: a host that cancels and starts again gets its command run.
void tst_NumberProcess::stopThenStart()
{
    QFETCH(int, when);

    NumberModel model;
    model.setNumberList(mixedLines(10));
    NumberProcess process;
    // Set up before the first start; seenEnd() then follows the wait() of every started task. The
    // idle case starts none and so has no such call.
    watchEnds(process);
    process.setModel(&model);
    process.setTask(RemoveBlankRow, {});
    switch (StopWhen(when)) {
    case StopWhen::Idle:
        process.stop();
        break;
    case StopWhen::BeforeTask:
        startHeld(process, [&] { process.stop(); });
        QVERIFY(process.wait(30000));
        seenEnd();
        break;
    case StopWhen::AfterTask:
        process.start();
        QVERIFY(process.wait(30000));
        seenEnd();
        process.stop();
        break;
    }
    // Anything the first task queued for this thread is handled before the next task is set, so it
    // cannot mix with the second run.
    QCoreApplication::sendPostedEvents();

    process.setTask(AddPrefix, paramsFor(AddPrefix));
    SignalLog log(&process);
    process.start();
    QVERIFY(process.wait(30000));
    seenEnd();
    QCoreApplication::sendPostedEvents();

    // Only in the last case did RemoveBlankRow really run, and it took 2 empty lines out of 10, so
    // the second task reads 8. In the other cases the list is untouched and all 10 are read.
    QCOMPARE(log.events(), expectedEvents(when == int(StopWhen::AfterTask) ? 8 : 10));
    QCOMPARE(model.getNumberList().constFirst(), QStringLiteral("+13812345678"));
}

void tst_NumberProcess::stopWhileRunning_data()
{
    addEveryOperation();
}

// A stop from the GUI thread, made once the worker has reported its first line, ends a pass
// over millions of lines at the next point where progress is reported.
void tst_NumberProcess::stopWhileRunning()
{
    QFETCH(int, processType);

    constexpr int lineCount = 3'000'000;
    // The text holds a number, an address and a URL, so each extraction finds something in every
    // line and has real work to do.
    const QString line = QStringLiteral("Zhang San 13812345678 zhang.san@example.com http://x.cn");
    NumberModel model;
    // All entries share one string, which keeps three million lines affordable.
    model.setNumberList(QStringList(lineCount, line));
    Process process;
    process.setModel(&model);
    process.setTask(processType, paramsFor(processType));
    QSignalSpy processed(&process, &NumberProcess::numberProcessed);
    QSignalSpy current(&process, &NumberProcess::progressCur);

    QSemaphore firstLineDone;
    QSemaphore stopRequested;
    connect(
            &process, &NumberProcess::progressCur, &process,
            [&](int value) {
                if (value == 1) {
                    firstLineDone.release();
                    stopRequested.acquire();
                }
            },
            Qt::DirectConnection);

    process.start();
    firstLineDone.acquire();
    process.stop();
    stopRequested.release();
    QVERIFY(process.wait());
    QCoreApplication::processEvents();

    QCOMPARE(processed.count(), 0);
    QCOMPARE(current.count(), 1);
    QCOMPARE(model.getNumberCount(), lineCount);
    QCOMPARE(model.getNumberList().constFirst(), line);
}

void tst_NumberProcess::exportFile_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("written");

    QTest::newRow("new file") << QStringLiteral("out.txt") << true;
    QTest::newRow("below a plain file") << QStringLiteral("blocker/out.txt") << false;
}

// Written: the same lines are stored and the model is handed back. Failed: only the failure is
// reported, with a reason, and the list stays as it was.
void tst_NumberProcess::exportFile()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An ordinary file takes the place of a folder, so a path below it cannot be created, whatever
    // rights the user has.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("blocker")), QByteArray()));
    const QString path = dir.filePath(relativePath);

    NumberModel model;
    const QStringList lines = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    model.setNumberList(lines);
    Process process;
    process.setModel(&model);
    process.setTask(ExportFile, { { QStringLiteral("filename"), path } });
    // An export leaves the list as it is: nothing needs room.
    bool roomMade = false;
    NumberProcessPrivate::get(&process)->roomMaker
            = [&roomMade](const QStringList &) { roomMade = true; };
    SignalLog log(&process);
    QSignalSpy failed(&process, &NumberProcess::exportFailed);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    process.run();

    QVERIFY(!roomMade);
    QCOMPARE(model.getNumberList(), lines);
    if (written) {
        QCOMPARE(log.events(), expectedEvents(3));
        QCOMPARE(failed.count(), 0);
        // The list written is stored again, and is the one on show: the views keep their rows.
        QCOMPARE(reset.count(), 0);
        // Each line ends with CR LF, the last one included.
        QCOMPARE(readFile(path), QByteArray("a\r\nb\r\nc\r\n"));
    } else {
        // Progress may have been reported before the failure, so only the absence of "done" is
        // checked, not an empty log.
        QVERIFY(!log.events().contains(QStringLiteral("done")));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QCOMPARE(reset.count(), 0);
        QVERIFY(!QFileInfo::exists(path));
    }
}

void tst_NumberProcess::outOfMemoryKeepsTheList_data()
{
    addEveryOperation();
}

// An allocation that fails on the worker's thread (here, where it reports progress) must end the
// operation with a notice, not end the host.
void tst_NumberProcess::outOfMemoryKeepsTheList()
{
    QFETCH(int, processType);

    const QStringList lines(50000, QStringLiteral("Zhang San 13812345678 zhang@example.com"));
    NumberModel model;
    model.setNumberList(lines);
    Process process;
    process.setModel(&model);
    process.setTask(processType, paramsFor(processType));
    QSignalSpy processed(&process, &NumberProcess::numberProcessed);
    QSignalSpy outOfMemory(&process, &NumberProcess::outOfMemory);
    connect(
            &process, &NumberProcess::progressCur, &process,
            [](int value) {
                // Early reports pass, so the failure strikes in the middle of the task rather than
                // at its start. The connection is direct, so the exception is thrown on the worker
                // and passes back through the emission into the running task.
                if (value > 20000)
                    throw std::bad_alloc();
            },
            Qt::DirectConnection);

    process.start();
    QVERIFY(process.wait());
    QCoreApplication::processEvents();

    QCOMPARE(outOfMemory.count(), 1);
    QCOMPARE(processed.count(), 0);
    // The model must still hold the complete old list, with no partial result in it.
    QCOMPARE(model.getNumberList(), lines);
}

// Pool threads must never see an exception: it waits for the rest of the wave, then reaches the
// thread that runs it.
void tst_NumberProcess::poolFailureReachesTheCaller()
{
    // Four times the wave size leaves further waves that could start, so stopping after the first
    // can be noticed.
    const int chunks = 4 * ParallelChunks::waveSize(1000);
    std::atomic_int worked { 0 };
    int handedOver = 0;
    bool caught = false;
    try {
        ParallelChunks::run(
                chunks,
                [&](qsizetype k) {
                    // Counted before the throw, so the failing chunk is included; atomic because
                    // chunks run on several threads at once.
                    ++worked;
                    // The first chunk: a wave may be that chunk alone on a busy machine.
                    if (k == 0 || k == chunks - 1)
                        throw std::bad_alloc();
                },
                [&](qsizetype) { return ++handedOver > 0; });
    } catch (const std::bad_alloc &) {
        caught = true;
    }
    QVERIFY(caught);
    // Chunk 0 fails in the first wave, and then not even the chunks of that wave that succeeded
    // are handed over.
    QCOMPARE(handedOver, 0);
    // The first wave ran to its end and no other started; how wide it was depends on the load.
    QVERIFY2(worked.load() >= 1 && worked.load() <= QThread::idealThreadCount(),
             qPrintable(QString::number(worked.load())));
}

void tst_NumberProcess::finishedOnceOnEveryPath_data()
{
    // Each row names one way for a task to end, with the code expected in its result and the older
    // signal that must come just before the final one. An empty name means that no such signal is
    // sent.
    QTest::addColumn<int>("processType");
    QTest::addColumn<QString>("fileName"); // in the temporary folder, for an export or a list
    QTest::addColumn<int>("failure"); // 0: none; 1: no model; 2: no room; 3: stopped; 4: no list
    QTest::addColumn<TaskResult::Code>("code");
    QTest::addColumn<QString>("legacy"); // the signal that goes before, or none

    using Code = TaskResult::Code;
    QTest::newRow("extract") << int(ExtractNum) << QString() << 0 << Code::Done
                             << "numberProcessed";
    QTest::newRow("count") << int(CountRegions) << QString() << 0 << Code::Done
                           << "numberProcessed";
    QTest::newRow("export") << int(ExportFile) << "out.txt" << 0 << Code::Done << "numberProcessed";
    QTest::newRow("unknown code") << 99 << QString() << 0 << Code::NothingToDo << QString();
    QTest::newRow("no model") << int(ExtractNum) << QString() << 1 << Code::NothingToDo
                              << QString();
    QTest::newRow("no room") << int(AddPrefix) << QString() << 2 << Code::OutOfMemory
                             << "outOfMemory";
    QTest::newRow("stopped") << int(RemoveBlankRow) << QString() << 3 << Code::Stopped << QString();
    // Windows says of a missing folder that it cannot find the path, which is reason enough.
#ifdef Q_OS_WIN
    const Code missingFolder = Code::WriteFailed;
#else
    const Code missingFolder = Code::CannotCreateFile;
#endif
    QTest::newRow("export into a missing folder")
            << int(ExportFile) << "missing/out.txt" << 0 << missingFolder << "exportFailed";
    // "." is the temporary folder itself, so the target exists but is not a file that can be
    // written.
    QTest::newRow("export onto a folder")
            << int(ExportFile) << "." << 0 << Code::NotRegularFile << "exportFailed";
    QTest::newRow("list not read")
            << int(ExcludeList) << "black.txt" << 4 << Code::OpenFailed << "listFileFailed";
}

// However a task ends, the worker says so once, last; stopped or not, the next start runs.
void tst_NumberProcess::finishedOnceOnEveryPath()
{
    QFETCH(int, processType);
    QFETCH(QString, fileName);
    QFETCH(int, failure);
    QFETCH(TaskResult::Code, code);
    QFETCH(QString, legacy);

    QTemporaryDir dir;
    NumberModel model;
    const QStringList lines { QStringLiteral("13812345678"), QString() };
    model.setNumberList(lines);
    NumberProcess process;
    NumberProcessPrivate *const worker = NumberProcessPrivate::get(&process);
    if (failure != 1)
        process.setModel(&model);
    if (failure == 2)
        worker->roomMaker = [](const QStringList &) { throw std::bad_alloc(); };
    if (failure == 4) {
        // Stands in for reading the list file and reports a failed open, so the outcome does not
        // depend on the file system.
        worker->listLoader = [](const QString &name, LineSet &, LineProgress &) {
            TaskResult result(TaskResult::Code::OpenFailed);
            result.setPath(name);
            result.setSystemError(QStringLiteral("No such file or directory"));
            return result;
        };
    }
    // The same map serves all rows: a prefix for AddPrefix and, where a name is given, the path
    // for an export or a list. Tasks that do not read a key ignore it.
    ParamMap params { { QStringLiteral("prefix"), QStringLiteral("86") } };
    if (!fileName.isEmpty())
        params.insert(QStringLiteral("filename"), dir.filePath(fileName));
    process.setTask(processType, params);

    TaskEnds ends(&process);
    ends.watch(&process, &NumberProcess::numberProcessed, QStringLiteral("numberProcessed"));
    ends.watch(&process, &NumberProcess::outOfMemory, QStringLiteral("outOfMemory"));
    ends.watch(&process, &NumberProcess::exportFailed, QStringLiteral("exportFailed"));
    ends.watch(&process, &NumberProcess::listFileFailed, QStringLiteral("listFileFailed"));

    watchEnds(process);
    if (failure == 3)
        startHeld(process, [&process] { process.stop(); });
    else
        process.start();
    QVERIFY(process.wait(30000));
    seenEnd();

    // Comparing the whole sequence catches a missing ending, a doubled one and one in the wrong
    // order alike.
    QCOMPARE(ends.events(), TaskEnds::endingWith(legacy));
    QCOMPARE(ends.results().constFirst().code(), code);
    if (code != TaskResult::Code::Done)
        QCOMPARE(model.getNumberList(), lines);
    // Stopped and NothingToDo are not failures and must carry no error text, while every other
    // code except Done must have one.
    const bool failed = code != TaskResult::Code::Done && code != TaskResult::Code::Stopped
            && code != TaskResult::Code::NothingToDo;
    QCOMPARE(!ends.results().constFirst().errorString().isEmpty(), failed);

    // A stop holds for its own task only.
    if (failure == 3) {
        // The events of the stopped run are dropped, so the second run is compared on its own.
        ends.clear();
        process.start();
        QVERIFY(process.wait(30000));
        seenEnd();
        QCOMPARE(ends.events(), TaskEnds::endingWith(QStringLiteral("numberProcessed")));
        QCoreApplication::sendPostedEvents();
        // The list was a number and an empty line, so RemoveBlankRow leaves 1. The task set before
        // the stop is still in place and needs no second setTask().
        QCOMPARE(model.getNumberCount(), 1);
    }
}

// Creates the application object, which delivery of the queued signals relies on, and then runs
// the test slots.
QTEST_MAIN(tst_NumberProcess)

#include "tst_numberprocess.moc"
