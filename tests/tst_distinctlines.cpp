#include "common/distinctlines.h"
#include "support/addresslimit.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <new>

namespace {

using Hash = size_t (*)(QStringView line);

size_t realHash(QStringView line)
{
    return qHash(line);
}

// Every line on one probe sequence, numbers and text alike.
size_t oneHash(QStringView)
{
    return 42;
}

// Lines spread over the segments, each of which places them in three slots only.
size_t threeHomes(QStringView line)
{
    const size_t hash = qHash(line);
    return (hash & ~size_t(0x3ffff)) | (hash % 3);
}

// Lines spread within a segment, but all of them in the lower half of every split.
size_t oneSegment(QStringView line)
{
    return qHash(line) & 0x3ffff;
}

bool insert(DistinctLines &set, Hash hash, QStringView line)
{
    return set.insert(line, hash(line));
}

bool contains(const DistinctLines &set, Hash hash, QStringView line)
{
    return set.contains(line, hash(line));
}

// A fresh copy of the line in the middle of a longer string, so that nothing past the view's
// end and nothing of the line's first copy can make it equal.
QString inside(const QString &line)
{
    return u'9' + line + u'9';
}

} // namespace

Q_DECLARE_METATYPE(Hash)

class tst_DistinctLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nearNumbers_data();
    void nearNumbers();
    void numbersBesideText_data();
    void numbersBesideText();
    void growsAndSplits_data();
    void growsAndSplits();
    void tableStaysSmall_data();
    void tableStaysSmall();
    void memoryRunsShort();
};

void tst_DistinctLines::nearNumbers_data()
{
    QTest::addColumn<Hash>("hash");

    QTest::newRow("real hash") << Hash(&realHash);
    QTest::newRow("one hash") << Hash(&oneHash);
}

// Lines of 11 units that are not 11 ASCII digits, and digits that are not 11 units, beside the
// numbers they resemble: each one a line of its own, found by its equal only.
void tst_DistinctLines::nearNumbers()
{
    QFETCH(Hash, hash);

    const QString number = QStringLiteral("13812345678");
    const QStringList lines = {
        number,
        QStringLiteral("00000000000"),
        QStringLiteral("00000000001"),
        QStringLiteral("99999999999"),
        number.chopped(1),
        number + u'9',
        u'0' + number,
        u'+' + number.chopped(1),
        number.chopped(1) + u' ',
        u' ' + number.chopped(1),
        // The neighbours of '0' and '9', and units whose low byte is a digit's.
        number.chopped(1) + u'/',
        number.chopped(1) + u':',
        number.chopped(1) + QChar(0x0138),
        QChar(0x0131) + number.mid(1),
        number.chopped(1) + QChar(0),
        QStringLiteral("\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"),
        QStringLiteral("\u0661\u0663\u0668\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668"),
        QStringLiteral("1381234567\u00b9"),
        QString(),
    };
    DistinctLines set;
    for (const QString &line : lines)
        QVERIFY2(insert(set, hash, line), qPrintable(line));
    QCOMPARE(set.size(), lines.size());
    for (const QString &line : lines) {
        const QString copy = inside(line);
        const QStringView view = QStringView(copy).mid(1, line.size());
        QVERIFY2(contains(set, hash, view), qPrintable(line));
        QVERIFY2(!insert(set, hash, view), qPrintable(line));
    }
    QCOMPARE(set.size(), lines.size());
    for (const QString &other :
         { QStringLiteral("13812345679"), QStringLiteral("03812345678"),
           QStringLiteral("00000000002"), QStringLiteral("1381234568 "), QStringLiteral("1") })
        QVERIFY2(!contains(set, hash, other), qPrintable(other));
}

void tst_DistinctLines::numbersBesideText_data()
{
    QTest::addColumn<Hash>("hash");

    QTest::newRow("real hash") << Hash(&realHash);
    QTest::newRow("one hash") << Hash(&oneHash);
}

// Numbers whose values are the places where text was kept, under the same hash: a number must
// not be taken for the text, nor the text for the number.
void tst_DistinctLines::numbersBesideText()
{
    QFETCH(Hash, hash);

    DistinctLines set;
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts.append(QString(i % 3, u'a'));
    texts.removeDuplicates();
    texts += { QStringLiteral("b"), QStringLiteral("\u4e2d"), QStringLiteral("c\u00e9") };
    for (const QString &text : texts)
        QVERIFY(insert(set, hash, text));
    QStringList numbers;
    for (int value = 0; value < 64; ++value)
        numbers.append(QStringLiteral("%1").arg(value, 11, 10, QLatin1Char('0')));
    for (const QString &line : numbers)
        QVERIFY2(insert(set, hash, line), qPrintable(line));
    for (const QString &line : texts + numbers) {
        QVERIFY2(contains(set, hash, line), qPrintable(line));
        QVERIFY2(!insert(set, hash, line), qPrintable(line));
    }
    QCOMPARE(set.size(), texts.size() + numbers.size());
}

void tst_DistinctLines::growsAndSplits_data()
{
    QTest::addColumn<Hash>("hash");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("fewestSegments");

    QTest::newRow("real hash") << Hash(&realHash) << 300000 << 32;
    QTest::newRow("three homes a segment") << Hash(&threeHomes) << 60000 << 8;
    // Splits that leave every line in one segment, which then outgrows the bits that place it.
    QTest::newRow("one segment") << Hash(&oneSegment) << 300000 << 1;
    QTest::newRow("one hash") << Hash(&oneHash) << 3000 << 1;
}

// Through every size of segment and many splits, with numbers and lines of text of the same
// digits: every line is in the set once, and nothing else.
void tst_DistinctLines::growsAndSplits()
{
    QFETCH(Hash, hash);
    QFETCH(int, count);
    QFETCH(int, fewestSegments);

    const auto lineOf = [](int i) {
        const QString number = QString::number(13800000000LL + qint64(i) * 7);
        return i % 4 == 3 ? number + u'x' : number;
    };
    DistinctLines set;
    for (int i = 0; i < count; ++i) {
        QVERIFY(insert(set, hash, lineOf(i)));
        // Repeats soon after, across a growth, and long after.
        if (i % 5 == 0)
            QVERIFY(!insert(set, hash, lineOf(i / 2)));
    }
    QCOMPARE(set.size(), count);
    QVERIFY2(set.segmentCount() >= fewestSegments, qPrintable(QString::number(set.segmentCount())));
    for (int i = 0; i < count; ++i) {
        const QString line = lineOf(i);
        if (!contains(set, hash, inside(line).mid(1, line.size())))
            QFAIL(qPrintable(line));
        // The same digits one apart, never inserted, and the number of a text line.
        const QString absent = QString::number(13800000000LL + qint64(i) * 7 + 3);
        if (contains(set, hash, absent) || (i % 4 == 3 && contains(set, hash, line.chopped(1))))
            QFAIL(qPrintable(absent));
    }
}

void tst_DistinctLines::tableStaysSmall_data()
{
    QTest::addColumn<int>("count");

    // Where a segment is about to grow and right after it, for sets small and large.
    for (int count : { 50000, 120000, 333333, 700000, 1500000 })
        QTest::addRow("%d", count) << count;
}

// The slots of distinct numbers take no more than 12.5 bytes each, and at least 10, whatever
// the size of the set; only the segments below a few pages may be emptier.
void tst_DistinctLines::tableStaysSmall()
{
    QFETCH(int, count);

    DistinctLines set;
    QRandomGenerator random(count);
    double most = 0;
    for (int i = 0; i < count; ++i) {
        const QString line = QString::number(13000000000LL + random.bounded(7000000000LL));
        set.insert(line, qHash(line));
        if (i >= count / 2 && i % 997 == 0)
            most = qMax(most, double(set.tableBytes()) / set.size());
    }
    const double bytes = double(set.tableBytes()) / set.size();
    QVERIFY2(bytes >= 10 && most <= 13,
             qPrintable(QStringLiteral("%1 at the end, %2 at most").arg(bytes).arg(most)));
}

// An insert that runs out of memory throws std::bad_alloc and leaves the set as it was. In a
// child under a limit of its address space.
void tst_DistinctLines::memoryRunsShort()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space; a limit on it would end it");
#elif defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer reserves terabytes of address space; a limit on it would end it");
#elif !defined(Q_OS_UNIX)
    QSKIP("The child is forked and limited with setrlimit(), which only POSIX systems have");
#else
    const int exitCode = exitCodeUnderAddressLimit(64 << 20, [] {
        // Numbers and text in turn, written in place so that nothing else is allocated.
        QString number(11, u'1');
        QString text(40, u'x');
        const auto lineOf = [&](int i) -> QStringView {
            QString &line = i % 2 ? text : number;
            QChar *digits = line.data();
            for (int value = i / 2, at = 0; at < 10; ++at, value /= 10)
                digits[at] = QChar(u'0' + value % 10);
            return line;
        };
        DistinctLines set;
        int i = 0;
        try {
            for (; i < 100000000; ++i)
                set.insert(lineOf(i), qHash(lineOf(i)));
            return 2;
        } catch (const std::bad_alloc &) {
        }
        if (set.size() != i || set.contains(lineOf(i), qHash(lineOf(i))))
            return 3;
        for (int j = 0; j < i; ++j) {
            if (!set.contains(lineOf(j), qHash(lineOf(j)))
                || set.insert(lineOf(j), qHash(lineOf(j))))
                return 5;
        }
        return set.size() == i ? 0 : 6;
    });
    QCOMPARE(exitCode, 0);
#endif
}

QTEST_GUILESS_MAIN(tst_DistinctLines)
#include "tst_distinctlines.moc"
