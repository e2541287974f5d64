#include "common/lineprogress.h"
#include "process/linededup.h"
#include "support/addresslimit.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <new>

#ifdef Q_OS_UNIX
#include <malloc.h>
#endif

namespace {

// Hashes that different lines share: only the text can tell them apart.
size_t fewHashes(QStringView line)
{
    return qHash(line) % 5;
}

size_t oneHash(QStringView)
{
    return 42;
}

// Lines spread over the shards and over the segments of each, in which they have few slots.
size_t fewSlots(QStringView line)
{
    const size_t hash = qHash(line);
    return (hash & ~size_t(0x3ffff)) | (hash % 5);
}

QStringList keptOnce(const QStringList &lines)
{
    QStringList expected;
    QSet<QString> seen;
    for (const QString &line : lines) {
        if (!seen.contains(line)) {
            seen.insert(line);
            expected.append(line);
        }
    }
    return expected;
}

} // namespace

Q_DECLARE_METATYPE(LineDedup::HashFunction)

class tst_LineDedup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsFirstInOrder_data();
    void keepsFirstInOrder();
    void longLines_data();
    void longLines();
    void inStepsWithProgress_data();
    void inStepsWithProgress();
    void throwsWhenMemoryRunsShort();
};

void tst_LineDedup::keepsFirstInOrder_data()
{
    QTest::addColumn<int>("shardCount");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("padding");
    QTest::addColumn<qint64>("firstNumber");
    QTest::addColumn<LineDedup::HashFunction>("hash");

    const LineDedup::HashFunction real = &LineDedup::hash;
    // Numbers of 11 digits, held in their slots, beside lines of text that resemble them.
    const qint64 phone = 13800000000;
    // Short blocks go through one thread, long ones through every shard's thread.
    QTest::newRow("one shard") << 1 << 20000 << 5000 << 0 << qint64(0) << real;
    QTest::newRow("short blocks") << 7 << 20000 << 100 << 0 << qint64(0) << real;
    QTest::newRow("long blocks") << 7 << 60000 << 20000 << 0 << qint64(0) << real;
    QTest::newRow("one long block") << 16 << 60000 << 60000 << 0 << qint64(0) << real;
    QTest::newRow("phone numbers, one shard") << 1 << 200000 << 30000 << 0 << phone << real;
    QTest::newRow("phone numbers, shards") << 5 << 300000 << 70000 << 0 << phone << real;
    // Megabytes of text in one shard: many chunks, and the table grown from all of them.
    QTest::newRow("many chunks") << 1 << 200000 << 50000 << 60 << qint64(0) << real;
    QTest::newRow("few hashes, one thread") << 1 << 6000 << 1000 << 0 << phone << &fewHashes;
    QTest::newRow("few hashes, shards") << 7 << 6000 << 5000 << 0 << qint64(0) << &fewHashes;
    QTest::newRow("few slots, shards") << 7 << 100000 << 50000 << 0 << phone << &fewSlots;
    QTest::newRow("one hash") << 3 << 6000 << 6000 << 0 << phone << &oneHash;
}

void tst_LineDedup::keepsFirstInOrder()
{
    QFETCH(int, shardCount);
    QFETCH(int, lineCount);
    QFETCH(int, blockSize);
    QFETCH(int, padding);
    QFETCH(qint64, firstNumber);
    QFETCH(LineDedup::HashFunction, hash);

    // Few distinct values, so that most lines repeat one in the same block or an earlier one;
    // the same number in ASCII, beside a character of Latin-1 and beside one beyond it, and
    // 11 units of it that are not 11 digits.
    QRandomGenerator random(42);
    QStringList lines;
    const QString pad(padding, u'x');
    for (int i = 0; i < lineCount; ++i) {
        if (i % 97 == 0) {
            lines.append(QString());
            continue;
        }
        const QString number = QString::number(firstNumber + random.bounded(lineCount / 8));
        switch (random.bounded(6)) {
        case 0:
        case 1:
            lines.append(pad + number);
            break;
        case 2:
            lines.append(pad + number + u'\u00e9');
            break;
        case 3:
            lines.append(pad + number + u'\u0119');
            break;
        case 4:
            lines.append(pad + u'+' + number.chopped(1));
            break;
        default:
            lines.append(pad + number.chopped(1) + u' ');
            break;
        }
    }
    const QStringList expected = keptOnce(lines);

    LineDedup dedup(shardCount, hash);
    QStringList kept;
    for (int begin = 0; begin < lineCount; begin += blockSize)
        kept += dedup.keepFirst(lines.mid(begin, blockSize));
    QCOMPARE(kept, expected);
    QCOMPARE(dedup.distinctCount(), expected.size());
    QCOMPARE(dedup.keepFirst(lines), QStringList());
}

void tst_LineDedup::longLines_data()
{
    QTest::addColumn<LineDedup::HashFunction>("hash");

    QTest::newRow("real hash") << LineDedup::HashFunction(&LineDedup::hash);
    QTest::newRow("one hash") << LineDedup::HashFunction(&oneHash);
}

void tst_LineDedup::longLines()
{
    QFETCH(LineDedup::HashFunction, hash);

    // Lines of chunks of their own, one of them longer than a whole chunk, between short ones
    // that fill chunks before and after them; the twins differ in their last unit only.
    QStringList lines;
    const QString narrow(300000, u'n');
    const QString wide(700000, u'\u4e2d');
    for (const QString &line : { narrow, wide }) {
        lines += QStringList { line, line.chopped(1) + u'!', line };
        for (int i = 0; i < 2000; ++i)
            lines.append(QString(300, u'a') + QString::number(i));
    }
    lines += lines;
    const QStringList expected = keptOnce(lines);

    LineDedup dedup(1, hash);
    QStringList kept;
    for (qsizetype begin = 0; begin < lines.size(); begin += 700)
        kept += dedup.keepFirst(lines.mid(begin, 700));
    QCOMPARE(kept.size(), expected.size());
    QVERIFY(kept == expected);
}

void tst_LineDedup::inStepsWithProgress_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("stopAt"); // the progress value at which a stop is asked; 0: none

    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one line") << 1 << 0;
    // Repeats of a line come back steps after it.
    QTest::newRow("several steps") << 300000 << 0;
    QTest::newRow("stopped in the second step") << 300000 << 64001;
}

// The form's worker takes the list in steps it can report and stop between: the lines kept are
// those of one pass, and a stop leaves nothing.
void tst_LineDedup::inStepsWithProgress()
{
    QFETCH(int, lineCount);
    QFETCH(int, stopAt);

    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(QString::number((i * 7919LL) % 150000));
    std::atomic_bool stop { false };
    QList<int> reported;
    LineProgress progress([](int) {},
                          [&](int value) {
                              reported.append(value);
                              if (value == stopAt)
                                  stop = true;
                          },
                          &stop);

    const std::optional<QStringList> kept = LineDedup().keepFirst(lines, progress);

    if (stopAt > 0) {
        QVERIFY(!kept);
        return;
    }
    QVERIFY(kept);
    QCOMPARE(*kept, LineDedup().keepFirst(lines));
    QCOMPARE(*kept, keptOnce(lines));
    if (lineCount > 0)
        QCOMPARE(reported.constLast(), lineCount);
    QVERIFY(std::is_sorted(reported.cbegin(), reported.cend()));
}

// Memory running short must fail the call with std::bad_alloc and not end the process, as an
// allocation on a path that may not throw would. In a child under a limit of its address space.
void tst_LineDedup::throwsWhenMemoryRunsShort()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space; a limit on it would end it");
#elif defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer cannot start threads in the forked child of a process with threads");
#elif !defined(Q_OS_UNIX)
    QSKIP("The child is forked and limited with setrlimit(), which only POSIX systems have");
#else
    const int exitCode = exitCodeUnderAddressLimit(256 << 20, [] {
        // One malloc arena: every thread's own would take most of the address space at once.
        mallopt(M_ARENA_MAX, 1);
        QStringList lines;
        for (int i = 0; i < 4096; ++i)
            lines.append(QString(1000, u'x'));
        bool inDedup = false;
        try {
            LineDedup dedup(4);
            for (int round = 0; round < 100000; ++round) {
                // Distinct lines, written in place so that nothing else is allocated.
                for (int i = 0; i < lines.size(); ++i) {
                    QChar *text = lines[i].data();
                    for (int value = round * 4096 + i, at = 0; at < 10; ++at, value /= 10)
                        text[at] = QChar(u'0' + value % 10);
                }
                inDedup = true;
                const QStringList kept = dedup.keepFirst(lines);
                inDedup = false;
                if (kept.size() != lines.size())
                    return 3;
            }
        } catch (const std::bad_alloc &) {
            return inDedup ? 0 : 5;
        }
        return 2;
    });
    QCOMPARE(exitCode, 0);
#endif
}

QTEST_GUILESS_MAIN(tst_LineDedup)
#include "tst_linededup.moc"
