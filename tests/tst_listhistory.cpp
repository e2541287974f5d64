#include "common/lineprogress.h"
#include "form/listhistory.h"
#include "process/operations.h"
#include "support/testfiles.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <thread>

// What the kept lists cost, and which of them go when memory is wanted.
class tst_ListHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cost_data();
    void cost();
    void costAfterOperations_data();
    void costAfterOperations();
    void releaseOrder();
    void releaserOutlivesHistory();
    void guiCallDuringWalk_data();
    void guiCallDuringWalk();
};

namespace {

qint64 arrayOf(const QStringList &lines)
{
    return ListHistory::bytesOf(QStringList(lines.capacity()));
}

QStringList withoutBlanks(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!line.isEmpty())
            kept.append(line);
    }
    return kept;
}

QStringList prefixed(const QStringList &lines)
{
    QStringList edited;
    for (const QString &line : lines)
        edited.append(QLatin1Char('+') + line);
    return edited;
}

// A list's array as the allocator has it: a header and the QString objects it has room for.
qint64 arrayBytes(const QStringList &lines)
{
    return 16 + 24 * qint64(lines.capacity());
}

// Lines whose strings are blocks of their own, just large enough, as a file's lines are.
QStringList ownLines(const QStringList &texts)
{
    QStringList lines;
    for (const QString &text : texts)
        lines.append(QString::fromLatin1(text.toLatin1()));
    return lines;
}

// What the GUI thread does with the history.
enum GuiCall { ShowSteps, Undo, RecordOnward, RecordAnew, Clear, Destroy };

} // namespace

void tst_ListHistory::cost_data()
{
    QTest::addColumn<bool>("sharing");
    QTest::newRow("lines kept") << true;
    QTest::newRow("lines rewritten") << false;
}

// A list costs its array and the strings the list next to it does not share, and the list on
// show costs nothing, whichever end of the history it is at.
void tst_ListHistory::cost()
{
    QFETCH(bool, sharing);
    QStringList before = numberedLines(3000);
    for (int i = 0; i < before.size(); i += 3)
        before[i].clear();
    const QStringList after = sharing ? withoutBlanks(before) : prefixed(before);

    ListHistory history;
    history.record(1, before, after);
    const qint64 stringsOfBefore = ListHistory::bytesOf(before) - arrayOf(before);
    QCOMPARE(history.cost(), arrayOf(before) + (sharing ? 0 : stringsOfBefore));

    QCOMPARE(history.undo(), before);
    QCOMPARE(history.cost(), sharing ? arrayOf(after) : ListHistory::bytesOf(after));
}

void tst_ListHistory::costAfterOperations_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("steps");
    // With the last list on show, then the first: the lists whose arrays count, and the bytes of
    // the strings that only the lists not on show hold. An 11-character string takes a block of
    // 48 bytes, 12 to 17 characters one of 64: a 16-byte header, two bytes a character and the
    // terminator, the allocator's 8, in steps of 16.
    QTest::addColumn<QList<int>>("arraysAtLast");
    QTest::addColumn<qint64>("stringsAtLast");
    QTest::addColumn<QList<int>>("arraysAtFirst");
    QTest::addColumn<qint64>("stringsAtFirst");

    const QString n1 = QStringLiteral("13800000001");
    const QString n2 = QStringLiteral("13800000002");
    const QString n3 = QStringLiteral("13800000003");
    // The heading alone is the extraction's own, 7 characters: 48 bytes.
    QTest::newRow("extraction drops a heading")
            << QStringList { QStringLiteral("heading"), n1, n2, n3 }
            << QList<int> { Operation::ExtractNum } << QList<int> { 0 } << qint64(48)
            << QList<int> { 1 } << qint64(0);
    // The number taken out of its line is a string of its own.
    QTest::newRow("extraction takes a number out of its line")
            << QStringList { QStringLiteral("tel 13800000001 x"), n2 }
            << QList<int> { Operation::ExtractNum } << QList<int> { 0 } << qint64(64)
            << QList<int> { 1 } << qint64(48);
    QTest::newRow("dedup drops a repeat")
            << QStringList { n1, n2, n1, n3 } << QList<int> { Operation::Dedup } << QList<int> { 0 }
            << qint64(48) << QList<int> { 1 } << qint64(0);
    // The rewritten lines are held by the rewrite and the dedup after it, not by the list before.
    QTest::newRow("rewrite, then dedup")
            << QStringList { n1, n2, n1 } << QList<int> { Operation::AddPrefix, Operation::Dedup }
            << QList<int> { 0, 1 } << qint64(3 * 48 + 64) << QList<int> { 1, 2 } << qint64(3 * 64);
}

// What the kept lists free, worked out for the operations that drop lines and keep the others'
// strings: the walk must stay in step with the list before them.
void tst_ListHistory::costAfterOperations()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, arraysAtLast);
    QFETCH(qint64, stringsAtLast);
    QFETCH(QList<int>, arraysAtFirst);
    QFETCH(qint64, stringsAtFirst);

    QList<QStringList> states { ownLines(lines) };
    ListHistory history;
    for (int step : steps) {
        Operation operation;
        operation.kind = Operation::Kind(step);
        operation.text = QStringLiteral("+");
        LineProgress progress;
        const std::optional<QStringList> after
                = Operations::run(operation, states.constLast(), progress);
        QVERIFY(after);
        history.record(step, states.constLast(), *after);
        states.append(*after);
    }
    const auto expected = [&states](const QList<int> &arrays, qint64 strings) {
        for (int state : arrays)
            strings += arrayBytes(states.at(state));
        return strings;
    };

    QCOMPARE(history.cost(), expected(arraysAtLast, stringsAtLast));
    while (history.canUndo())
        history.undo();
    QCOMPARE(history.cost(), expected(arraysAtFirst, stringsAtFirst));
    QCOMPARE(history.releaser(ListHistory::FreeAll)(1 << 30),
             expected(arraysAtFirst, stringsAtFirst));
    QCOMPARE(history.cost(), 0);
}

void tst_ListHistory::releaseOrder()
{
    ListHistory history;
    QSignalSpy changed(&history, &ListHistory::changed);
    const QList<QStringList> states { numberedLines(100, QStringLiteral("a%1")),
                                      numberedLines(100, QStringLiteral("b%1")),
                                      numberedLines(100, QStringLiteral("c%1")),
                                      numberedLines(100, QStringLiteral("d%1")) };
    for (int step = 1; step < states.size(); ++step)
        history.record(step, states.at(step - 1), states.at(step));
    QCOMPARE(history.undo(), states.at(2));
    QCOMPARE(changed.size(), 4);
    const qint64 each = ListHistory::bytesOf(states.at(0));
    QCOMPARE(history.cost(), 3 * each);

    // Never a part of what is asked for, unless all of it is.
    const std::function<qint64(qint64)> release = history.releaser();
    QCOMPARE(release(3 * each + 1), 0);
    QCOMPARE(history.cost(), 3 * each);

    // What a new change would drop anyway goes first, then the oldest.
    QCOMPARE(release(1), each);
    QCOMPARE(history.redoStep(), -1);
    QCOMPARE(history.undoStep(), 2);
    QCOMPARE(release(each + 1), 2 * each);
    QVERIFY(!history.canUndo());
    QCOMPARE(history.cost(), 0);

    history.record(4, states.at(2), states.at(3));
    QCOMPARE(history.releaser(ListHistory::FreeAll)(10 * each), each);
    QVERIFY(!history.canUndo());
    QCOMPARE(history.releaser(ListHistory::FreeAll)(1), 0);
}

// An import still running when its form has gone may ask the history that went with it.
void tst_ListHistory::releaserOutlivesHistory()
{
    auto history = std::make_unique<ListHistory>();
    history->record(1, numberedLines(10), numberedLines(20));
    const std::function<qint64(qint64)> release = history->releaser();
    history.reset();
    QCOMPARE(release(1), 0);
}

void tst_ListHistory::guiCallDuringWalk_data()
{
    // Of the lists a, b and c, those that the release frees, and the one, first in the history,
    // whose strings must be gone once it returns (-1: none).
    QTest::addColumn<int>("call");
    QTest::addColumn<QList<int>>("freed");
    QTest::addColumn<int>("watched");
    QTest::newRow("steps shown, as on a change of language")
            << int(ShowSteps) << QList<int> { 0 } << 0;
    QTest::newRow("undo") << int(Undo) << QList<int> { 1 } << -1;
    QTest::newRow("record onward") << int(RecordOnward) << QList<int> { 0, 1 } << 0;
    QTest::newRow("record anew") << int(RecordAnew) << QList<int> { 2 } << 2;
    QTest::newRow("clear") << int(Clear) << QList<int> {} << -1;
    QTest::newRow("history destroyed") << int(Destroy) << QList<int> {} << -1;
}

// A worker's release that walks the lists keeps no call of the GUI thread waiting, and what it
// frees is what the history holds once the walk is over, freed before it returns.
void tst_ListHistory::guiCallDuringWalk()
{
    QFETCH(int, call);
    QFETCH(QList<int>, freed);
    QFETCH(int, watched);

    QList<QStringList> lists { numberedLines(1000, QStringLiteral("a%1")),
                               numberedLines(2000, QStringLiteral("b%1")),
                               numberedLines(3000, QStringLiteral("c%1")) };
    qint64 expected = 0;
    for (int list : freed)
        expected += ListHistory::bytesOf(lists.at(list));
    const QString watch = watched < 0 ? QString() : lists.at(watched).constFirst();

    auto history = std::make_unique<ListHistory>();
    history->record(1, lists.at(0), lists.at(1));
    QSemaphore walking;
    QSemaphore proceed;
    history->setBeforeWalk([&walking, &proceed] {
        walking.release();
        proceed.acquire();
        proceed.release();
    });
    const std::function<qint64(qint64)> release = history->releaser(ListHistory::FreeAll);
    qint64 released = -1;
    std::thread worker([&release, &released] { released = release(qint64(1) << 40); });
    walking.acquire();
    // A call that waited for the walk would never return, and QtTest's watchdog would end the
    // test here.
    switch (GuiCall(call)) {
    case ShowSteps:
        history->undoStep();
        history->redoStep();
        break;
    case Undo:
        history->undo();
        break;
    case RecordOnward:
        history->record(2, lists.at(1), lists.at(2));
        break;
    case RecordAnew:
        history->record(2, lists.at(2), numberedLines(10));
        break;
    case Clear:
        history->clear();
        break;
    case Destroy:
        history.reset();
        break;
    }
    lists.clear();
    proceed.release();
    worker.join();

    QCOMPARE(released, expected);
    if (watched >= 0)
        QVERIFY(watch.isDetached());
}

QTEST_MAIN(tst_ListHistory)
#include "tst_listhistory.moc"
