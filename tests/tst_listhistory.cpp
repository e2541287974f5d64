#include "form/listhistory.h"
#include "support/testfiles.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// What the kept lists cost, and which of them go when memory is wanted.
class tst_ListHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cost_data();
    void cost();
    void releaseOrder();
    void releaserOutlivesHistory();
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

QTEST_MAIN(tst_ListHistory)
#include "tst_listhistory.moc"
