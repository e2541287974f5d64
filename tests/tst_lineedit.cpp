/*
 * Feeds lists of lines through the six LineEdit functions and checks the lists that come back. The
 * run() helpers turn an Edit value into the matching call, so tests can take the operation as a
 * data column. One table pins exact results, including surrogate pairs and counts that are no
 * usable number; a randomized test compares findReplace with QString::replace. The remaining tests
 * check that unchanged lines share their data with the input and that a long list gives the same
 * lines as its short pieces, with a fixed sequence of progress values.
 */
#include "common/lineprogress.h"
#include "process/lineedit.h"

#include <QRandomGenerator>
#include <QTest>

enum Edit { AddPrefix, AddSuffix, RemovePrefix, RemoveSuffix, RemoveBlankRows, FindReplace };
// The macro specializes a Qt template, so it has to stand outside the anonymous namespace below.
Q_DECLARE_METATYPE(Edit)

namespace {

// 'text' is the prefix, suffix, count or text to find; 'after' is used by FindReplace only. How
// the form's worker reads a count from text is tested with the worker.
std::optional<QStringList> run(Edit edit, const QStringList &lines, const QString &text,
                               const QString &after, LineProgress &progress)
{
    // There is no default label, so a compiler can warn when a new enumerator lacks a case.
    switch (edit) {
    case AddPrefix:
        return LineEdit::addPrefix(lines, text, progress);
    case AddSuffix:
        return LineEdit::addSuffix(lines, text, progress);
    case RemovePrefix:
        // toLongLong() reads base 10 and gives 0 for text that is not a whole number or does not
        // fit 64 bits; "+3" gives 3, while "3.0" and "0x3" give 0.
        return LineEdit::removePrefix(lines, text.toLongLong(), progress);
    case RemoveSuffix:
        return LineEdit::removeSuffix(lines, text.toLongLong(), progress);
    case RemoveBlankRows:
        return LineEdit::removeBlankRows(lines, progress);
    case FindReplace:
        return LineEdit::findReplace(lines, text, after, progress);
    }
    // Every enumerator returns above. An Edit value without a case would get here, which is
    // undefined behaviour, so a new enumerator needs its case first.
    Q_UNREACHABLE();
}

// For tests that do not watch the progress: the edit gets a default-constructed one that lives
// only for this call.
std::optional<QStringList> run(Edit edit, const QStringList &lines, const QString &text,
                               const QString &after = QString())
{
    LineProgress progress;
    return run(edit, lines, text, after, progress);
}

} // namespace

class tst_LineEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs a slot with the one of the same name plus "_data": that one runs first, and the
    // test then runs once for each row it added. Renaming one means renaming both.
    void edit_data();
    void edit();
    void findReplaceAgreesWithQString();
    void unchangedLinesAreShared_data();
    void unchangedLinesAreShared();
    void longListKeepsOrder_data();
    void longListKeepsOrder();
};

void tst_LineEdit::edit_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    // Stands both for an argument that the edit ignores and for a text that is deliberately empty.
    const QString none;
    // The lengths 5, 3, 2 and 0 put a line above, at and below a count of 3, plus an empty one.
    const QStringList numbers
            = { QStringLiteral("12345"), QStringLiteral("123"), QStringLiteral("12"), QString() };
    // The typed parameters turn the braced lists into QStringList, and the values are streamed in
    // the order of the columns above, which QTest requires.
    const auto row = [](const char *name, Edit edit, const QString &text, const QString &after,
                        const QStringList &lines, const QStringList &expected) {
        QTest::newRow(name) << edit << text << after << lines << expected;
    };

    row("prefix", AddPrefix, QStringLiteral("ab"), none, numbers,
        { QStringLiteral("ab12345"), QStringLiteral("ab123"), QStringLiteral("ab12"),
          QStringLiteral("ab") });
    row("prefix empty", AddPrefix, none, none, numbers, numbers);
    row("prefix no lines", AddPrefix, QStringLiteral("ab"), none, {}, {});
    row("suffix", AddSuffix, QStringLiteral("ab"), none, numbers,
        { QStringLiteral("12345ab"), QStringLiteral("123ab"), QStringLiteral("12ab"),
          QStringLiteral("ab") });
    row("suffix empty", AddSuffix, none, none, numbers, numbers);

    // A line shorter than the count stays whole instead of being emptied: with 3, "123" becomes
    // empty but "12" stays "12".
    row("remove prefix 3", RemovePrefix, QStringLiteral("3"), none, numbers,
        { QStringLiteral("45"), QString(), QStringLiteral("12"), QString() });
    row("remove suffix 3", RemoveSuffix, QStringLiteral("3"), none, numbers,
        { QStringLiteral("12"), QString(), QStringLiteral("12"), QString() });
    row("remove prefix 1", RemovePrefix, QStringLiteral("1"), none, numbers,
        { QStringLiteral("2345"), QStringLiteral("23"), QStringLiteral("2"), QString() });
    row("remove suffix 100", RemoveSuffix, QStringLiteral("100"), none, numbers, numbers);
    row("remove prefix with plus sign", RemovePrefix, QStringLiteral("+3"), none, numbers,
        { QStringLiteral("45"), QString(), QStringLiteral("12"), QString() });
    // None of these removes anything: the texts that do not parse become 0, zero and negative
    // counts cut nothing, and the last two fit 64 bits but exceed the length of every line.
    for (const char *len :
         { "", "0", "-1", "-2147483648", "abc", "3.0", "0x3", "2147483648", "99999999999" }) {
        QTest::addRow("remove prefix '%s'", len)
                << RemovePrefix << QString::fromLatin1(len) << none << numbers << numbers;
        QTest::addRow("remove suffix '%s'", len)
                << RemoveSuffix << QString::fromLatin1(len) << none << numbers << numbers;
    }
    // Counts are UTF-16 units, but a cut between the halves of a pair moves past the pair.
    const QString smiley = QStringLiteral(u"\U0001f600");
    // The smiley takes two units, so these lines are 3, 3, 4, 4 and 2 units long.
    const QStringList pairs = { smiley + QStringLiteral("x"), QStringLiteral("x") + smiley,
                                QStringLiteral("a") + smiley + QStringLiteral("b"), smiley + smiley,
                                QStringLiteral(u"\u5f20\u4e09") };
    row("remove prefix 1, pairs", RemovePrefix, QStringLiteral("1"), none, pairs,
        { QStringLiteral("x"), smiley, smiley + QStringLiteral("b"), smiley,
          QStringLiteral(u"\u4e09") });
    row("remove prefix 2, pairs", RemovePrefix, QStringLiteral("2"), none, pairs,
        { QStringLiteral("x"), QString(), QStringLiteral("b"), smiley, QString() });
    // In the double smiley a cut after 3 units falls inside the second pair and moves on to 4,
    // which empties the line. The last line has only 2 units, fewer than the count, and stays.
    row("remove prefix 3, pairs", RemovePrefix, QStringLiteral("3"), none, pairs,
        { QString(), QString(), QStringLiteral("b"), QString(), pairs.at(4) });
    row("remove suffix 1, pairs", RemoveSuffix, QStringLiteral("1"), none, pairs,
        { smiley, QStringLiteral("x"), QStringLiteral("a") + smiley, smiley,
          QStringLiteral(u"\u5f20") });
    row("remove suffix 2, pairs", RemoveSuffix, QStringLiteral("2"), none, pairs,
        { QString(), QStringLiteral("x"), QStringLiteral("a"), smiley, QString() });
    // Cutting 3 of the 4 units of the double smiley would leave half of the first pair, so that
    // half goes too.
    row("remove suffix 3, pairs", RemoveSuffix, QStringLiteral("3"), none, pairs,
        { QString(), QString(), QStringLiteral("a"), QString(), pairs.at(4) });
    // Halves that make no pair are units like any other.
    const QString high(QChar(0xd83d));
    // These are the two halves of the smiley. They make a pair only as high then low, so low
    // followed by high is two separate units, and a count of 1 takes just one of them.
    const QString low(QChar(0xde00));
    row("remove prefix 1, lone halves", RemovePrefix, QStringLiteral("1"), none,
        { high + QStringLiteral("ab"), low + high + QStringLiteral("a"),
          QStringLiteral("a") + low },
        { QStringLiteral("ab"), high + QStringLiteral("a"), low });
    row("remove suffix 1, lone halves", RemoveSuffix, QStringLiteral("1"), none,
        { QStringLiteral("ab") + low, QStringLiteral("a") + low + high,
          high + QStringLiteral("a") },
        { QStringLiteral("ab"), QStringLiteral("a") + low, high });

    // Only lines of length zero count as blank, whether null or empty; a space or a tab keeps its
    // line.
    row("blank rows", RemoveBlankRows, none, none,
        { QStringLiteral("a"), QString(), QStringLiteral(" "), QStringLiteral("\t"),
          QStringLiteral(""), QStringLiteral("b") },
        { QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("b") });
    row("blank rows only", RemoveBlankRows, none, none, { QString(), QString() }, {});
    row("no blank rows", RemoveBlankRows, none, none, numbers.mid(0, 3), numbers.mid(0, 3));

    row("replace case-sensitive", FindReplace, QStringLiteral("a"), QStringLiteral("b"),
        { QStringLiteral("Aaa") }, { QStringLiteral("Abb") });
    // Matches are taken from the left and the search goes on behind each one: in "aaa" the first
    // two units become "b" and the last "a" is left over.
    row("replace without overlap", FindReplace, QStringLiteral("aa"), QStringLiteral("b"),
        { QStringLiteral("aaa"), QStringLiteral("aaaa") },
        { QStringLiteral("ba"), QStringLiteral("bb") });
    row("replacement not searched again", FindReplace, QStringLiteral("a"), QStringLiteral("aa"),
        { QStringLiteral("a"), QStringLiteral("bab") },
        { QStringLiteral("aa"), QStringLiteral("baab") });
    row("replace by nothing", FindReplace, QStringLiteral("-"), none,
        { QStringLiteral("138-1234-5678"), QStringLiteral("-") },
        { QStringLiteral("13812345678"), QString() });
    row("replace whole line", FindReplace, QStringLiteral("abc"), QStringLiteral("x"),
        { QStringLiteral("abc"), QStringLiteral("ab") },
        { QStringLiteral("x"), QStringLiteral("ab") });
    row("replace nowhere found", FindReplace, QStringLiteral("z"), QStringLiteral("y"), numbers,
        numbers);
    row("replace is not a pattern", FindReplace, QStringLiteral("."), QStringLiteral("!"),
        { QStringLiteral("a.b"), QStringLiteral("ab") },
        { QStringLiteral("a!b"), QStringLiteral("ab") });
    // An empty search text matches before each character and at the end, so "ab" gets three
    // insertions and an empty line gets one.
    row("replace empty by text", FindReplace, none, QStringLiteral("-"),
        { QStringLiteral("ab"), QString(), QStringLiteral("") },
        { QStringLiteral("-a-b-"), QStringLiteral("-"), QStringLiteral("-") });
    // A pair counts as one character here: nothing is inserted between its halves.
    row("replace empty around pairs", FindReplace, none, QStringLiteral("X"), pairs,
        { QStringLiteral("X") + smiley + QStringLiteral("XxX"),
          QStringLiteral("XxX") + smiley + QStringLiteral("X"),
          QStringLiteral("XaX") + smiley + QStringLiteral("XbX"),
          QStringLiteral("X") + smiley + QStringLiteral("X") + smiley + QStringLiteral("X"),
          QStringLiteral(u"X\u5f20X\u4e09X") });
    row("replace empty around lone halves", FindReplace, none, QStringLiteral("-"),
        { low + high, QStringLiteral("a") + high, low + QStringLiteral("a") },
        { QStringLiteral("-") + low + QStringLiteral("-") + high + QStringLiteral("-"),
          QStringLiteral("-a-") + high + QStringLiteral("-"),
          QStringLiteral("-") + low + QStringLiteral("-a-") });
    row("replace empty by empty", FindReplace, none, none, numbers, numbers);
}

void tst_LineEdit::edit()
{
    QFETCH(Edit, edit);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    const std::optional<QStringList> result = run(edit, lines, text, after);
    // QVERIFY leaves the function on failure, so an empty optional is not dereferenced below.
    QVERIFY(result);
    QCOMPARE(*result, expected);
}

// Many small texts over a tiny alphabet, where every kind of overlap and adjacency turns up.
void tst_LineEdit::findReplaceAgreesWithQString()
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // Five units, since the smiley is two. text() picks single units, so lone halves turn up as
    // well as whole pairs.
    const QString alphabet = QStringLiteral(u"aAb\U0001f600");
    auto text = [&](int maxLength) {
        QString result;
        const int length = random.bounded(maxLength + 1);
        for (int i = 0; i < length; ++i)
            result += alphabet.at(random.bounded(int(alphabet.size())));
        return result;
    };

    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines.append(text(12));
    for (int i = 0; i < 300; ++i) {
        const QString before = text(3);
        const QString after = text(3);
        if (before.isEmpty())
            continue; // the empty text has rows of its own
        // Changing the copy detaches it, so 'lines' stays the untouched input for each round.
        QStringList expected = lines;
        for (QString &line : expected)
            line.replace(before, after, Qt::CaseSensitive);
        const std::optional<QStringList> result = run(FindReplace, lines, before, after);
        QVERIFY(result);
        QCOMPARE(*result, expected);
    }
}

void tst_LineEdit::unchangedLinesAreShared_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");

    QTest::newRow("prefix empty") << AddPrefix << QString();
    QTest::newRow("suffix empty") << AddSuffix << QString();
    QTest::newRow("remove prefix 0") << RemovePrefix << QStringLiteral("0");
    // 99 exceeds the length of both test lines, 11 and 6 units.
    QTest::newRow("remove suffix beyond length") << RemoveSuffix << QStringLiteral("99");
    QTest::newRow("blank rows") << RemoveBlankRows << QString();
    QTest::newRow("replace nowhere found") << FindReplace << QStringLiteral("#");
}

// Lists run to millions of lines: a line that stays as it was must not be copied.
void tst_LineEdit::unchangedLinesAreShared()
{
    QFETCH(Edit, edit);
    QFETCH(QString, text);

    // Literals are not reference-counted; these lines are.
    const QStringList lines = { QString::fromLatin1("13812345678"), QString::fromLatin1("a@b.cn") };
    const std::optional<QStringList> result = run(edit, lines, text, QStringLiteral("x"));
    QVERIFY(result);
    QCOMPARE(*result, lines);
    // Equal text would also hold for a copy; isSharedWith() tells whether both strings use the
    // same data.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY(result->at(i).isSharedWith(lines.at(i)));
}

void tst_LineEdit::longListKeepsOrder_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("text");

    QTest::newRow("prefix") << AddPrefix << QStringLiteral("86");
    QTest::newRow("suffix") << AddSuffix << QStringLiteral(",ok");
    QTest::newRow("remove prefix") << RemovePrefix << QStringLiteral("3");
    QTest::newRow("remove suffix") << RemoveSuffix << QStringLiteral("3");
    QTest::newRow("blank rows") << RemoveBlankRows << QString();
    QTest::newRow("find") << FindReplace << QStringLiteral("138");
}

// Long lists are edited in chunks on several threads: the result must be that of editing the
// list piece by piece, in order, and the progress the same as for a single pass.
void tst_LineEdit::longListKeepsOrder()
{
    QFETCH(Edit, edit);
    QFETCH(QString, text);

    // Not a multiple of 100 or 1000, so the last piece has only 7 lines and the last progress
    // value falls outside the regular steps.
    constexpr int count = 300007;
    QStringList lines;
    lines.reserve(count);
    // Every seventh line is empty, so removing blank rows gives fewer lines than went in, while
    // progress still counts the input lines.
    for (int i = 0; i < count; ++i)
        lines << (i % 7 == 0 ? QString() : QStringLiteral("l%1 138").arg(i));
    // Short pieces of the list stay on one thread.
    QStringList expected;
    for (int i = 0; i < count; i += 1000)
        expected << *run(edit, lines.mid(i, 1000), text, QStringLiteral("139"));

    QList<int> maxima;
    QList<int> values;
    // The callbacks append to these lists without a lock, so the test relies on their not running
    // on two threads at once.
    LineProgress progress([&](int value) { maxima << value; }, [&](int value) { values << value; });
    const std::optional<QStringList> result
            = run(edit, lines, text, QStringLiteral("139"), progress);

    QVERIFY(result);
    QVERIFY(*result == expected);
    // The maximum must be announced exactly once, with the number of input lines.
    QCOMPARE(maxima, QList<int> { count });
    QList<int> expectedValues;
    // Progress is due after the first line of each hundred and after the last line: 1, 101, 201
    // and so on to 300001, then 300007.
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0 || i == count - 1)
            expectedValues << i + 1;
    }
    QCOMPARE(values, expectedValues);
}

// Q_OBJECT is used in a source file here, so the moc output is included at the end, after the
// class definition it needs.
QTEST_MAIN(tst_LineEdit)

#include "tst_lineedit.moc"
