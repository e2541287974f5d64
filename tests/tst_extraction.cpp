#include "common/lineprogress.h"
#include "process/extraction.h"
#include "process/operations.h"
#include "process/textscanner.h"

#include <numberreg.h>

#include <QDebug>
#include <QRandomGenerator>
#include <QRegExp>
#include <QRegularExpression>
#include <QTest>

enum Kind { Numbers, Emails, Urls };
Q_DECLARE_METATYPE(Kind)

namespace {

QRegExp referenceMatcher(Kind kind)
{
    switch (kind) {
    case Numbers:
        return NumberReg::getCellPhoneReg();
    case Emails:
        return QRegExp(QStringLiteral(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)"));
    case Urls:
        return QRegExp(QStringLiteral(R"([a-zA-z]+://[^\s]*)"));
    }
    Q_UNREACHABLE();
}

std::optional<QStringList> extract(Kind kind, const QStringList &lines)
{
    LineProgress progress;
    switch (kind) {
    case Numbers:
        return Extraction::cellPhones(lines, progress);
    case Emails:
        return Extraction::emails(lines, progress);
    case Urls:
        return Extraction::urls(lines, progress);
    }
    Q_UNREACHABLE();
}

TextScanner::Match find(Kind kind, QStringView text, qsizetype from)
{
    switch (kind) {
    case Numbers:
        return TextScanner::findCellPhone(text, from);
    case Emails:
        return TextScanner::findEmail(text, from);
    case Urls:
        return TextScanner::findUrl(text, from);
    }
    Q_UNREACHABLE();
}

// What the extraction of numbers keeps of plain runs of digits, written another way: a number
// with no digit in front but a country code of its own run. Each is given with its position.
QList<TextScanner::Match> plainNumbers(const QString &line)
{
    static const QRegularExpression number(
            QStringLiteral("(?<![0-9])(?:0086|86)?(1[3-9][0-9]{9})(?![0-9])"));
    // Surrogates are never digits; without them the expression can read the line.
    QString valid = line;
    for (QChar &unit : valid) {
        if (unit.isSurrogate())
            unit = u'x';
    }
    QList<TextScanner::Match> found;
    for (const QRegularExpressionMatch &match : number.globalMatch(valid))
        found.append({ match.capturedStart(1), 11 });
    return found;
}

// The plain numbers and, in line order among them, the written ones that hold none.
QStringList referenceNumbers(const QString &line)
{
    QMap<qsizetype, QString> found;
    const QList<TextScanner::Match> plain = plainNumbers(line);
    for (const TextScanner::Match &match : plain)
        found.insert(match.position, line.mid(match.position, 11));
    for (TextScanner::WrittenNumber number = TextScanner::findWrittenCellPhone(line, 0);
         number.position >= 0;
         number = TextScanner::findWrittenCellPhone(line, number.position + number.length)) {
        const bool holdsPlain = std::any_of(plain.begin(), plain.end(), [&](const auto &match) {
            return match.position >= number.position
                    && match.position < number.position + number.length;
        });
        if (!holdsPlain)
            found.insert(number.position, QStringView(number.digits, 11).toString());
    }
    return found.values();
}

// Every match from left to right, each search starting where the last match ended.
QStringList referenceScan(QRegExp &matcher, const QString &line)
{
    QStringList found;
    int from = 0;
    for (int position; (position = matcher.indexIn(line, from, QRegExp::CaretAtZero)) >= 0;) {
        if (matcher.matchedLength() <= 0)
            qFatal("empty match at %d", position);
        found.append(matcher.cap(0));
        from = position + matcher.matchedLength();
    }
    return found;
}

// Printable ASCII stays, everything else is written as \uXXXX, so that a failing line can be
// read off the test log and pasted into a new row.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (QChar unit : text) {
        if (unit.unicode() >= 0x20 && unit.unicode() < 0x7f && unit != u'\\')
            out.append(char(unit.unicode()));
        else
            out.append(QByteArray("\\u")
                       + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0'));
    }
    return out;
}

// Lines made of near-misses and hits of all three patterns, with the characters whose class
// is easy to get wrong: other-script digits and letters, combining and enclosing marks,
// spaces that are not ASCII, format characters and surrogate halves.
class LineGenerator
{
public:
    explicit LineGenerator(quint32 seed) : m_random(seed) { }

    QString line()
    {
        QString text;
        const int pieces = bounded(1, 7);
        for (int i = 0; i < pieces; ++i) {
            switch (bounded(0, 7)) {
            case 0:
            case 1:
                text += units(bounded(1, 8));
                break;
            case 2:
                text += number();
                break;
            case 3:
                text += email();
                break;
            case 4:
                text += url();
                break;
            case 5:
                text += pick(u" \t\u3000\u00a0,;");
                break;
            case 6:
                text += writtenNumber();
                break;
            }
        }
        return text;
    }

private:
    int bounded(int low, int high) { return int(m_random.bounded(low, high)); }
    bool chance(int percent) { return bounded(0, 100) < percent; }
    QChar pick(QStringView from) { return from.at(bounded(0, int(from.size()))); }

    QString units(int count)
    {
        static const QString pool = QStringLiteral(
                u"aZz09_@.-+:/ ,;()[]\\^`{|}~!#$%&'*=?\"<>AQy138"
                u"\u00e9\u00fc\u0416\u0444\u5f20\u4e09\u4f8b\u4e2d"
                u"\u0301\u0903\u20dd\u0663\u0969\uff13\u2160\u00b2\u02b0\u01c5"
                u"\u3000\u00a0\t\r\n\u000b\u000c\u001f\u007f\u0085\u1680\u2007\u202f\u205f"
                u"\u2028\u2029\u200d\u200c\uff3f\ufeff");
        QString text;
        for (int i = 0; i < count; ++i) {
            switch (bounded(0, 12)) {
            case 0:
                text += QChar(char16_t(bounded(0xd800, 0xe000))); // lone surrogate half
                break;
            case 1:
                text += chance(50) ? QStringLiteral(u"\U0001f600") : QStringLiteral(u"\U00020000");
                break;
            default:
                text += pick(pool);
                break;
            }
        }
        return text;
    }

    QString word()
    {
        static const QString letters
                = QStringLiteral(u"abcXYZ0123456789_\u5f20\u4e09\u0444\u00e9\u0301\u0663\uff13");
        QString text;
        const int count = bounded(1, 5);
        for (int i = 0; i < count; ++i)
            text += chance(5) ? units(1) : QString(pick(letters));
        return text;
    }

    QString joined(QStringView joins, int maxGroups)
    {
        QString text = word();
        const int groups = bounded(0, maxGroups);
        for (int i = 0; i < groups; ++i) {
            text += pick(joins);
            if (chance(10))
                text += pick(joins);
            text += word();
        }
        return text;
    }

    QString number()
    {
        QString text;
        const int length = bounded(9, 14);
        for (int i = 0; i < length; ++i) {
            if (i == 0 && chance(70))
                text += u'1';
            else if (i == 1 && chance(70))
                text += QChar(char16_t(u'0' + bounded(3, 10)));
            else
                text += QChar(char16_t(u'0' + bounded(0, 10)));
        }
        return text;
    }

    // A number as people write it, or nearly: groups, separators, a country code, parentheses
    // and full-width digits.
    QString writtenNumber()
    {
        static const QStringList codes = { QString(),
                                           QString(),
                                           QStringLiteral("+86"),
                                           QStringLiteral("0086"),
                                           QStringLiteral("86"),
                                           QStringLiteral("(+86)"),
                                           QStringLiteral(u"\uff08+86\uff09") };
        QString text = codes.at(bounded(0, int(codes.size())));
        if (!text.isEmpty() && chance(50))
            text += pick(u" -.\u3000");
        const QString digits = number();
        // Mostly in the shapes people write, with one separator.
        if (chance(60)) {
            static const QList<QList<int>> shapes = { { 3, 4, 4 }, { 3, 8 }, { 4, 4, 3 }, { 11 } };
            const QList<int> &shape = shapes.at(bounded(0, int(shapes.size())));
            const QChar separator = pick(u" -.\u3000\uff0d");
            const bool fullWidth = chance(20);
            qsizetype at = 0;
            for (int size : shape) {
                if (at > 0)
                    text += separator;
                for (int i = 0; i < size && at < digits.size(); ++i, ++at) {
                    const char16_t digit = digits.at(at).unicode();
                    text += fullWidth ? QChar(char16_t(digit - u'0' + 0xff10)) : QChar(digit);
                }
            }
            return text;
        }
        // Parentheses around the first few digits, now and then.
        const int closeAfter = chance(10) ? bounded(1, 5) : -1;
        if (closeAfter > 0)
            text += u'(';
        for (qsizetype i = 0; i < digits.size(); ++i) {
            if (i == closeAfter)
                text += u')';
            if (i > 0 && chance(25))
                text += pick(u" -.\u3000\uff0d");
            text += chance(15) ? QChar(char16_t(digits.at(i).unicode() - u'0' + 0xff10))
                               : digits.at(i);
        }
        return text;
    }

    QString email()
    {
        QString text = joined(u"-+.", 4);
        text += chance(90) ? QStringLiteral("@") : QStringLiteral("@@");
        text += joined(u"-.+_", 5);
        if (chance(30))
            text += pick(u".-+,");
        return text;
    }

    QString url()
    {
        static const QString scheme = QStringLiteral(u"aZmx[\\]^_`@{0+.-");
        QString text;
        const int length = bounded(0, 6);
        for (int i = 0; i < length; ++i)
            text += pick(scheme);
        static const QStringList separators
                = { QStringLiteral("://"),  QStringLiteral("://"), QStringLiteral(":/"),
                    QStringLiteral(":///"), QStringLiteral("::"),  QStringLiteral(":") };
        text += separators.at(bounded(0, int(separators.size())));
        if (chance(80))
            text += units(bounded(0, 10));
        return text;
    }

    QRandomGenerator m_random;
};

} // namespace

class tst_Extraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellPhoneMatcher_data();
    void cellPhoneMatcher();
    void extraction_data();
    void extraction();
    void matchesQRegExp_data();
    void matchesQRegExp();
    void foreignMatcher_data();
    void foreignMatcher();
    void numberStandsAlone_data();
    void numberStandsAlone();
    void noNumberInOrderNumbers();
    void bothPathsAgree();
    void piecesHoldTheLinesMatches_data();
    void piecesHoldTheLinesMatches();
    void normalizedNumbers_data();
    void normalizedNumbers();
    void normalizingFindsMore();
};

void tst_Extraction::cellPhoneMatcher_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");

    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("number alone") << QStringLiteral("13812345678") << 0;
    QTest::newRow("country code in front") << QStringLiteral("8613812345678") << 2;
    QTest::newRow("digit behind") << QStringLiteral("13812345678901") << -1;
    QTest::newRow("letter behind") << QStringLiteral("13812345678x") << 0;
    QTest::newRow("other-script digit behind") << QStringLiteral(u"13812345678\u0663") << 0;
    QTest::newRow("ten digits") << QStringLiteral("1381234567") << -1;
    QTest::newRow("second digit 2") << QStringLiteral("12812345678") << -1;
    QTest::newRow("second digit 3") << QStringLiteral("13000000000") << 0;
    QTest::newRow("second digit 9") << QStringLiteral("19999999999") << 0;
    QTest::newRow("fullwidth digits") << QStringLiteral(u"\uff11\uff13\uff18\uff11\uff12\uff13"
                                                        u"\uff14\uff15\uff16\uff17\uff18")
                                      << -1;
}

// The matcher is what the fast number scan must agree with; make sure it is the intended one.
void tst_Extraction::cellPhoneMatcher()
{
    QFETCH(QString, text);
    QFETCH(int, position);

    QRegExp matcher = NumberReg::getCellPhoneReg();
    QVERIFY(matcher.isValid());
    QCOMPARE(matcher.indexIn(text, 0, QRegExp::CaretAtZero), position);
    if (position >= 0) {
        QCOMPARE(matcher.matchedLength(), 11);
        QCOMPARE(matcher.cap(0), text.mid(position, 11));
    }
}

void tst_Extraction::extraction_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    const auto row
            = [](const char *name, Kind kind, const QStringList &lines,
                 const QStringList &expected) { QTest::newRow(name) << kind << lines << expected; };

    for (Kind kind : { Numbers, Emails, Urls }) {
        const QByteArray prefix = QByteArrayList { "number", "email", "url" }.at(kind);
        QTest::newRow((prefix + ": no lines").constData())
                << kind << QStringList() << QStringList();
        QTest::newRow((prefix + ": nothing found").constData())
                << kind << QStringList { QString(), QStringLiteral("abc"), QStringLiteral(" ") }
                << QStringList();
    }

    row("number: line kept as found", Numbers, { QStringLiteral("13812345678") },
        { QStringLiteral("13812345678") });
    row("number: country code dropped", Numbers, { QStringLiteral("+86 8613812345678") },
        { QStringLiteral("13812345678") });
    row("number: too long", Numbers, { QStringLiteral("13812345678901") }, {});
    row("number: not the last eleven of twelve", Numbers, { QStringLiteral("113812345678") }, {});
    row("number: two in a line", Numbers, { QStringLiteral("tel:13812345678,13912345678;") },
        { QStringLiteral("13812345678"), QStringLiteral("13912345678") });
    row("number: back to back", Numbers, { QStringLiteral("13812345678a13912345678") },
        { QStringLiteral("13812345678"), QStringLiteral("13912345678") });
    row("number: written with blanks", Numbers, { QStringLiteral("138 1234 5678") },
        { QStringLiteral("13812345678") });
    row("number: plain and written in line order", Numbers,
        { QStringLiteral(u"13912345678 \uff08+86\uff09182.1357.9557, 13712345678"),
          QStringLiteral("x"),
          QStringLiteral(u"\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18") },
        { QStringLiteral("13912345678"), QStringLiteral("18213579557"),
          QStringLiteral("13712345678"), QStringLiteral("13812345678") });
    row("number: Chinese around", Numbers,
        { QStringLiteral(u"\u5f20\u4e0913812345678\u5148\u751f") },
        { QStringLiteral("13812345678") });
    row("number: duplicates and order kept", Numbers,
        { QStringLiteral("13912345678"), QStringLiteral("x"), QStringLiteral("13812345678"),
          QStringLiteral("13912345678") },
        { QStringLiteral("13912345678"), QStringLiteral("13812345678"),
          QStringLiteral("13912345678") });

    row("email: comma between", Emails, { QStringLiteral("a@b.cn,c.d@e.com") },
        { QStringLiteral("a@b.cn"), QStringLiteral("c.d@e.com") });
    row("email: blank between", Emails, { QStringLiteral("a@b.cn c@d.com") },
        { QStringLiteral("a@b.cn"), QStringLiteral("c@d.com") });
    row("email: full stop after", Emails, { QStringLiteral("Mail li.si@example.com.") },
        { QStringLiteral("li.si@example.com") });
    row("email: no full stop in domain", Emails, { QStringLiteral("root@localhost") }, {});
    row("email: domain of one group", Emails, { QStringLiteral("a@b-c") }, {});
    row("email: joiners in front", Emails, { QStringLiteral("-.a@b.c") },
        { QStringLiteral("a@b.c") });
    row("email: two joiners in local part", Emails, { QStringLiteral("a..b@c.d") },
        { QStringLiteral("b@c.d") });
    row("email: plus in local part", Emails, { QStringLiteral("a+tag@b.c") },
        { QStringLiteral("a+tag@b.c") });
    row("email: plus ends domain", Emails, { QStringLiteral("a@b.c+d.e") },
        { QStringLiteral("a@b.c") });
    row("email: plus before dot in domain", Emails, { QStringLiteral("a@b+c.d") }, {});
    row("email: hyphens in domain", Emails, { QStringLiteral("a@b-c.d-e-") },
        { QStringLiteral("a@b-c.d-e") });
    row("email: second at sign", Emails, { QStringLiteral("a@b.c@d.e") },
        { QStringLiteral("a@b.c") });
    row("email: failed at sign, then a good one", Emails, { QStringLiteral("a@b x@y.z") },
        { QStringLiteral("x@y.z") });
    row("email: Chinese", Emails,
        { QStringLiteral(u"\u8054\u7cfb\uff1a\u5f20\u4e09@\u4f8b\u5b50.\u4e2d\u56fd\u3002") },
        { QStringLiteral(u"\u5f20\u4e09@\u4f8b\u5b50.\u4e2d\u56fd") });
    row("email: combining mark and underscore", Emails, { QStringLiteral(u"e\u0301_@x.y") },
        { QStringLiteral(u"e\u0301_@x.y") });
    row("email: other-script digits", Emails, { QStringLiteral(u"\u0663@\u0969.\uff13") },
        { QStringLiteral(u"\u0663@\u0969.\uff13") });
    row("email: surrogate pair splits word", Emails, { QStringLiteral(u"a\U0001f600b@c.d") },
        { QStringLiteral("b@c.d") });
    row("email: non-BMP letter is no word", Emails, { QStringLiteral(u"a@\U00020000.d") }, {});
    row("email: fullwidth low line is no word", Emails, { QStringLiteral(u"a\uff3fb@c.d") },
        { QStringLiteral("b@c.d") });
    row("email: ignores url", Emails, { QStringLiteral("http://x.cn mail@x.cn") },
        { QStringLiteral("mail@x.cn") });
    row("email: same address in several lines", Emails,
        { QStringLiteral("a@b.c"), QStringLiteral("<a@b.c>") },
        { QStringLiteral("a@b.c"), QStringLiteral("a@b.c") });

    row("url: plain", Urls, { QStringLiteral("x://y") }, { QStringLiteral("x://y") });
    row("url: empty rest", Urls, { QStringLiteral("a://") }, { QStringLiteral("a://") });
    row("url: no scheme", Urls, { QStringLiteral("://y") }, {});
    row("url: comma belongs to it", Urls, { QStringLiteral("see x://y, z://w") },
        { QStringLiteral("x://y,"), QStringLiteral("z://w") });
    row("url: digit before separator", Urls, { QStringLiteral("x1://y") }, {});
    row("url: digit inside scheme", Urls, { QStringLiteral("ftp2x://a") },
        { QStringLiteral("x://a") });
    row("url: capitals and underscore", Urls, { QStringLiteral("X_Y://z") },
        { QStringLiteral("X_Y://z") });
    row("url: between Z and a", Urls, { QStringLiteral("{[\\]^_`://a") },
        { QStringLiteral("[\\]^_`://a") });
    row("url: plus and dot are no scheme", Urls, { QStringLiteral("svn+ssh://h a.b://c") },
        { QStringLiteral("ssh://h"), QStringLiteral("b://c") });
    row("url: colon before scheme", Urls, { QStringLiteral("a:b://c") },
        { QStringLiteral("b://c") });
    row("url: one slash", Urls, { QStringLiteral("a:/b") }, {});
    row("url: full stop belongs to it", Urls, { QStringLiteral("go to http://x.cn.") },
        { QStringLiteral("http://x.cn.") });
    row("url: ended by tab, CR, NBSP, ideographic space", Urls,
        { QStringLiteral(u"a://b\tc://d\re://f\u00a0g://h\u3000i") },
        { QStringLiteral("a://b"), QStringLiteral("c://d"), QStringLiteral("e://f"),
          QStringLiteral("g://h") });
    row("url: ended by line and paragraph separators", Urls,
        { QStringLiteral(u"a://b\u2028c://d\u2029e://f\u0085") },
        { QStringLiteral("a://b"), QStringLiteral("c://d"), QStringLiteral("e://f") });
    row("url: joiners and BOM are no space", Urls, { QStringLiteral(u"a://b\u200dc\u200cd\ufeff") },
        { QStringLiteral(u"a://b\u200dc\u200cd\ufeff") });
    row("url: Chinese text", Urls,
        { QStringLiteral(
                u"\u7f51\u5740http://\u4f8b\u5b50.\u4e2d\u56fd/\u8def\u5f84 \u8bf4\u660e") },
        { QStringLiteral(u"http://\u4f8b\u5b50.\u4e2d\u56fd/\u8def\u5f84") });
    row("url: ignores email", Urls, { QStringLiteral("http://x.cn mail@x.cn") },
        { QStringLiteral("http://x.cn") });
}

void tst_Extraction::extraction()
{
    QFETCH(Kind, kind);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    const std::optional<QStringList> found = extract(kind, lines);
    QVERIFY(found);
    QCOMPARE(*found, expected);
}

void tst_Extraction::matchesQRegExp_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<quint32>("seed");

    QTest::newRow("numbers") << Numbers << 20240611u;
    QTest::newRow("emails") << Emails << 20240612u;
    QTest::newRow("urls") << Urls << 20240613u;
}

// The hand-written scanners against QRegExp itself: the whole-line scan on many lines, and a
// single search from every position on some of them.
void tst_Extraction::matchesQRegExp()
{
    QFETCH(Kind, kind);
    QFETCH(quint32, seed);

    constexpr int lineCount = 20000;
    constexpr int linesSearchedEverywhere = 2000;

    LineGenerator generator(seed);
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(generator.line());

    QRegExp matcher = referenceMatcher(kind);
    QStringList allExpected;
    for (int i = 0; i < lineCount; ++i) {
        const QString &line = lines.at(i);
        const QStringList expected
                = kind == Numbers ? referenceNumbers(line) : referenceScan(matcher, line);
        const std::optional<QStringList> found = extract(kind, { line });
        QVERIFY(found);
        if (*found != expected) {
            qWarning() << "expected" << expected << "found" << *found;
            QFAIL(QByteArray("differs on line " + escaped(line)).constData());
        }
        allExpected += expected;

        if (i >= linesSearchedEverywhere)
            continue;
        for (int from = 0; from <= line.size(); ++from) {
            const int position = matcher.indexIn(line, from, QRegExp::CaretAtZero);
            const TextScanner::Match match = find(kind, line, from);
            if (match.position != position
                || (position >= 0 && match.length != matcher.matchedLength())) {
                QFAIL(QByteArray("search from " + QByteArray::number(from) + " differs on line "
                                 + escaped(line))
                              .constData());
            }
        }
    }

    // The lines must hit as well as miss, or the comparison proves little.
    QVERIFY2(allExpected.size() > lineCount / 40, QByteArray::number(allExpected.size()));

    const std::optional<QStringList> found = extract(kind, lines);
    QVERIFY(found);
    QCOMPARE(*found, allExpected);
}

void tst_Extraction::foreignMatcher_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty matches step on")
            << QStringLiteral("x*") << QStringList { QStringLiteral("axxb"), QString() }
            << QStringList { QString(), QStringLiteral("xx"), QString(), QString(), QString() };
    QTest::newRow("caret at line start only")
            << QStringLiteral("^a") << QStringList { QStringLiteral("aaa"), QStringLiteral("ba") }
            << QStringList { QStringLiteral("a") };
    QTest::newRow("whole match, not a capture")
            << QStringLiteral("(\\d)-(\\d)") << QStringList { QStringLiteral("1-2 3-4") }
            << QStringList { QStringLiteral("1-2"), QStringLiteral("3-4") };
}

// Any matcher other than the one the number scanner stands for goes through QRegExp.
void tst_Extraction::foreignMatcher()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    LineProgress progress;
    const std::optional<QStringList> found
            = Extraction::regExpMatches(lines, QRegExp(pattern), progress);
    QVERIFY(found);
    QCOMPARE(*found, expected);
}

void tst_Extraction::numberStandsAlone_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    const QStringList one { QStringLiteral("13812345678") };
    QTest::newRow("alone") << QStringLiteral("13812345678") << one;
    QTest::newRow("in text") << QStringLiteral(u"\u7535\u8bdd13812345678\u3002") << one;
    QTest::newRow("line start") << QStringLiteral("13812345678 call") << one;
    QTest::newRow("line end") << QStringLiteral("call 13812345678") << one;
    QTest::newRow("digit behind") << QStringLiteral("138123456789") << QStringList();
    QTest::newRow("12 digits") << QStringLiteral("913812345678") << QStringList();
    QTest::newRow("16 digits") << QStringLiteral("1234513812345678") << QStringList();
    QTest::newRow("18 digits") << QStringLiteral(u"\u8ba2\u5355\u53f7123456713812345678")
                               << QStringList();
    QTest::newRow("19 digits") << QStringLiteral("6222 1234567813812345678") << QStringList();
    QTest::newRow("QQ number") << QStringLiteral("QQ1234567813812345678") << QStringList();
    QTest::newRow("86 in front") << QStringLiteral("8613812345678") << one;
    QTest::newRow("+86 in front") << QStringLiteral("+8613812345678") << one;
    QTest::newRow("0086 in front") << QStringLiteral("008613812345678") << one;
    // The code's first digit full-width: the digits after it are no plain number of their own.
    QTest::newRow("86 in front, its 8 full-width") << QStringLiteral(u"61)\uff18613812345678") << one;
    QTest::newRow("86 in front of a longer run")
            << QStringLiteral("128613812345678") << QStringList();
    QTest::newRow("0086 after a digit") << QStringLiteral("9008613812345678") << QStringList();
    QTest::newRow("8686 in front") << QStringLiteral("868613812345678") << QStringList();
    QTest::newRow("two, one non-digit between")
            << QStringLiteral("13812345678/13912345678")
            << QStringList { QStringLiteral("13812345678"), QStringLiteral("13912345678") };
    QTest::newRow("two, 86 in front of the second")
            << QStringLiteral("13812345678,8613912345678")
            << QStringList { QStringLiteral("13812345678"), QStringLiteral("13912345678") };
}

// Through the scanner and through a matcher of another pattern alike.
void tst_Extraction::numberStandsAlone()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);

    LineProgress progress;
    QCOMPARE(Extraction::cellPhones({ line }, progress), expected);
    const QRegExp foreign(QStringLiteral("1[3456789][0-9]{9}(?![0-9])"));
    QCOMPARE(Extraction::cellPhonesMatching({ line }, foreign, progress), expected);
    QCOMPARE(referenceNumbers(line), expected);
}

void tst_Extraction::noNumberInOrderNumbers()
{
    QRandomGenerator random(20261223);
    QStringList lines;
    for (int i = 0; i < 100000; ++i) {
        QString line = QStringLiteral(u"\u8ba2\u5355\u53f7");
        line += QChar(char16_t(u'1' + random.bounded(9)));
        for (int digit = 1; digit < 18; ++digit)
            line += QChar(char16_t(u'0' + random.bounded(10)));
        lines.append(line);
    }
    LineProgress progress;
    QCOMPARE(Extraction::cellPhones(lines, progress), QStringList());
    const QRegExp foreign(QStringLiteral("1[3456789][0-9]{9}(?![0-9])"));
    QCOMPARE(Extraction::cellPhonesMatching(lines, foreign, progress), QStringList());
}

// A platform matcher other than the scanner's own pattern keeps the same numbers.
void tst_Extraction::bothPathsAgree()
{
    LineGenerator generator(20261224);
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines.append(generator.line());
    LineProgress progress;
    const std::optional<QStringList> scanned = Extraction::cellPhones(lines, progress);
    const QRegExp foreign(QStringLiteral("1[3456789][0-9]{9}(?![0-9])"));
    QVERIFY(scanned);
    QVERIFY(scanned->size() > 500);
    const std::optional<QStringList> matched
            = Extraction::cellPhonesMatching(lines, foreign, progress);
    QVERIFY(matched);
    for (qsizetype i = 0; i < std::min(scanned->size(), matched->size()); ++i) {
        if (scanned->at(i) != matched->at(i))
            QFAIL(qPrintable(
                    QStringLiteral("%1: %2 or %3").arg(i).arg(scanned->at(i), matched->at(i))));
    }
    QCOMPARE(matched->size(), scanned->size());
}

void tst_Extraction::piecesHoldTheLinesMatches_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<quint32>("seed");

    QTest::newRow("numbers") << Numbers << 20261225u;
    QTest::newRow("emails") << Emails << 20261226u;
    QTest::newRow("urls") << Urls << 20261227u;
}

// A long line may be cut after any unit the step allows, and each piece scanned as a line of its
// own: the pieces together hold exactly the line's matches.
void tst_Extraction::piecesHoldTheLinesMatches()
{
    QFETCH(Kind, kind);
    QFETCH(quint32, seed);

    static const Operation::Kind kinds[]
            = { Operation::ExtractNum, Operation::ExtractEmail, Operation::ExtractUrl };
    const Operation step { kinds[kind] };
    LineGenerator generator(seed);
    QString line;
    while (line.size() < 200000)
        line += generator.line();
    const std::optional<QStringList> whole = extract(kind, { line });
    QVERIFY(whole);
    QVERIFY(whole->size() > 100);

    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (Operations::cutsAfter(step, line.at(i).unicode())) {
            pieces.append(line.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    pieces.append(line.mid(start));
    QVERIFY(pieces.size() > 1000);
    QCOMPARE(extract(kind, pieces), whole);

    QVERIFY(!Operations::cutsAfter(Operation { Operation::Replace }, u' '));
}

void tst_Extraction::normalizedNumbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("numbers");

    const QString number = QStringLiteral("13812345678");
    const auto row = [](const char *name, const QString &line, const QString &expected,
                        const QStringList &numbers) {
        QTest::newRow(name) << line << expected << numbers;
    };
    const auto one = [&](const char *name, const QString &line) {
        QTest::newRow(name) << line << number << QStringList { number };
    };
    const auto same = [](const char *name, const QString &line, const QStringList &numbers = {}) {
        QTest::newRow(name) << line << line << numbers;
    };
    one("blanks", QStringLiteral("138 1234 5678"));
    one("hyphens", QStringLiteral("138-1234-5678"));
    one("full stops", QStringLiteral("138.1234.5678"));
    one("ideographic space", QStringLiteral(u"138\u30001234\u30005678"));
    one("full-width hyphen", QStringLiteral(u"138\uff0d1234\uff0d5678"));
    one("3-8", QStringLiteral("138-12345678"));
    one("4-4-3", QStringLiteral("1381 2345 678"));
    one("+86 and blanks", QStringLiteral("+86 138 1234 5678"));
    one("+86 joined", QStringLiteral("+8613812345678"));
    one("+86, then hyphens", QStringLiteral("+86 138-1234-5678"));
    one("+86-", QStringLiteral("+86-138-1234-5678"));
    one("0086", QStringLiteral("0086 138-1234-5678"));
    one("86 and blank", QStringLiteral("86 13812345678"));
    one("86 and blanks", QStringLiteral("86 138 1234 5678"));
    one("(+86)", QStringLiteral("(+86)13812345678"));
    one("(+86) and blanks", QStringLiteral("(+86) 138 1234 5678"));
    one("(+86) and hyphens", QStringLiteral("(+86)138-1234-5678"));
    one("full-width (+86)", QStringLiteral(u"\uff08+86\uff0913812345678"));
    one("first group in parentheses", QStringLiteral("(138) 1234 5678"));
    one("parentheses, no blank", QStringLiteral("(138)1234-5678"));
    one("parentheses, blank, then hyphen", QStringLiteral("(138) 1234-5678"));
    one("+86, then parentheses", QStringLiteral("+86 (138) 1234 5678"));
    one("full-width digits",
        QStringLiteral(u"\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"));
    one("full-width digits and spaces",
        QStringLiteral(u"\uff11\uff13\uff18\u3000\uff11\uff12\uff13\uff14\u3000\uff15\uff16"
                       u"\uff17\uff18"));
    one("full-width and ASCII digits", QStringLiteral(u"\uff11\uff13\uff18 1234 5678"));
    row("text around", QStringLiteral(u"\u5f20\u4e09\uff1a138 1234 5678\uff0c\u674e\u56db"),
        QStringLiteral(u"\u5f20\u4e09\uff1a13812345678\uff0c\u674e\u56db"), { number });
    row("Chinese touching", QStringLiteral(u"\u7535\u8bdd138-1234-5678\u5148\u751f"),
        QStringLiteral(u"\u7535\u8bdd13812345678\u5148\u751f"), { number });
    row("a word in front", QStringLiteral("Tel 138 1234 5678"), QStringLiteral("Tel 13812345678"),
        { number });
    row("a word touching", QStringLiteral("Tel138-1234-5678"), QStringLiteral("Tel13812345678"),
        { number });
    row("a word touching the end", QStringLiteral("138 1234 5678kg"),
        QStringLiteral("13812345678kg"), { number });
    row("letters and digits a blank away",
        QStringLiteral(u"\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"
                       u" wang477@163.com"),
        QStringLiteral("13812345678 wang477@163.com"), { number });
    row("a word and full stop in front", QStringLiteral("Tel.182.1357.9557"),
        QStringLiteral("Tel.18213579557"), { QStringLiteral("18213579557") });
    row("two, a comma between", QStringLiteral("138 1234 5678, 139-8765-4321"),
        QStringLiteral("13812345678, 13987654321"), { number, QStringLiteral("13987654321") });
    row("written after plain", QStringLiteral("13912345678/+86 138 1234 5678"),
        QStringLiteral("13912345678/13812345678"), { QStringLiteral("13912345678"), number });
    row("customer export", QStringLiteral(u"\u5f20\u4e09,(+86)186-9889-3640,a@b.cn"),
        QStringLiteral(u"\u5f20\u4e09,18698893640,a@b.cn"), { QStringLiteral("18698893640") });
    row("+86 and 3-4-4", QStringLiteral("+86 170 3969 6802"), QStringLiteral("17039696802"),
        { QStringLiteral("17039696802") });
    same("plain", number, { number });
    same("two plain", QStringLiteral("13812345678 13987654321"),
         { number, QStringLiteral("13987654321") });
    // A number in plain digits is found as ever, whatever the groups beside it.
    same("plain beside a group", QStringLiteral("13812345678 9012"), { number });
    same("plain after a date", QStringLiteral("2026-12-23 13812345678"), { number });
    same("plain beside a written one", QStringLiteral("182.1357.9557 13812345678"), { number });

    // A run of groups is a number whole or not at all.
    same("card number, last groups a number",
         QStringLiteral(u"\u5361\u53f7 6217 0012 1581 2345 678"));
    same("card number", QStringLiteral("6222 0213 8123 4567 890"));
    same("card number, hyphens", QStringLiteral("6217-0012-1581-2345-678"));
    same("ID number in groups", QStringLiteral("110101 19900307 1234"));
    same("height, then a date", QStringLiteral(u"\u8eab\u9ad8 175 2023-01-01"));
    same("a group behind", QStringLiteral("138 1234 5678 9012"));
    same("a group in front", QStringLiteral("9012 138 1234 5678"));
    same("a digit apart", QStringLiteral("0 138 1234 5678"));
    same("86 inside a group is no country code", QStringLiteral("586 138 1234 5678x"));
    same("two written, blanks between", QStringLiteral("138 1234 5678 139 8765 4321"));
    same("two written, a blank between", QStringLiteral("138-1234-5678 139-8765-4321"));
    same("date, then a number", QStringLiteral("2026-12-23 138 1234 5678"));
    same("number, then a time", QStringLiteral("138 1234 5678 12:30"));
    same("mixed separators", QStringLiteral("138 1234-5678"));
    same("blank and ideographic space", QStringLiteral(u"138 1234\u30005678"));
    same("date", QStringLiteral("2026-12-23"));
    same("time", QStringLiteral("13:45:10"));
    same("IP address", QStringLiteral("192.168.138.12"));
    same("twelve digits in groups", QStringLiteral("138-1234-56789"));
    same("leading zero", QStringLiteral("0138 1234 5678"));
    same("two separators", QStringLiteral("138  1234 5678"));
    same("other shape 3-3-5", QStringLiteral("138 123 45678"));
    same("other shape 7-4", QStringLiteral("1381234-5678"));
    same("other shape 2-9", QStringLiteral("13 812345678"));
    same("digit touching", QStringLiteral("9138 1234 5678"));
    same("full-width digit touching", QStringLiteral(u"\uff19138 1234 5678"));
    same("digit touching the end", QStringLiteral(u"138 1234 5678\uff19"));
    same("letters and digits touching", QStringLiteral("A1B138 1234 5678"));
    same("letters and digits touching the end", QStringLiteral("138 1234 5678x9"));
    same("letters and digits in front", QStringLiteral("A1 138 1234 5678"));
    same("digits and letters joined in front", QStringLiteral("1A-138-1234-5678"));
    same("letters and digits joined behind", QStringLiteral("138-1234-5678-A1"));
    same("letters and digits joined by a full stop", QStringLiteral("v2.138.1234.5678"));
    same("parenthesized group behind", QStringLiteral("138 1234 5678 (2)"));
    same("second digit 2", QStringLiteral("128 1234 5678"));
    same("ten digits", QStringLiteral("138 1234 567"));
    same("86 with too few digits", QStringLiteral("86 138 1234 567"));
    same("0086 split", QStringLiteral("00 86 138 1234 5678"));
    same("country code in parentheses without plus", QStringLiteral("(86) 138 1234 5678"));
    // Without its parentheses or plus sign, the second number would run on from the first.
    row("second in parentheses right behind the first",
        QStringLiteral(u"(13812345678)\uff08139)8765 4321"),
        QStringLiteral(u"13812345678\uff08139)8765 4321"),
        { number, QStringLiteral("13987654321") });
    row("second after +86 right behind the first",
        QStringLiteral(u"(138)1234 5678+86 139 8765 4321"),
        QStringLiteral(u"13812345678+86 139 8765 4321"), { number });
    row("a plus sign starts a number of its own", QStringLiteral("138 1234 5678 +86 139 8765 4321"),
        QStringLiteral("13812345678 13987654321"), { number, QStringLiteral("13987654321") });
    row("+86 right behind a letter", QStringLiteral("tel+86 139 8765 4321"),
        QStringLiteral("tel13987654321"), { QStringLiteral("13987654321") });
    same("digit before a parenthesis", QStringLiteral("5(138)1234 5678"));
    same("digit before +86", QStringLiteral(u"\uff15+86 138 1234 5678"));
    same("two plus signs", QStringLiteral("++86 138 1234 5678"));
    same("another country's plus sign", QStringLiteral("+1 380 013 8000"));
    same("another country's full-width plus sign", QStringLiteral(u"\uff0b1 380 013 8000"));
    same("plus sign and eleven digits", QStringLiteral("+138 1234 5678"));
    same("no digits", QStringLiteral(u"\u5f20\u4e09 (+86)"));
    same("empty", QString());
}

// What the rewrite makes of a line, and what the extraction finds in it as it is.
void tst_Extraction::normalizedNumbers()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(QStringList, numbers);

    QCOMPARE(Extraction::normalizedCellPhones(line), expected);
    LineProgress progress;
    QCOMPARE(Extraction::normalizeCellPhones({ line, line }, progress),
             (QStringList { expected, expected }));
    QCOMPARE(Extraction::cellPhones({ line }, progress), numbers);
    const QRegExp foreign(QStringLiteral("1[3456789][0-9]{9}(?![0-9])"));
    QCOMPARE(Extraction::cellPhonesMatching({ line }, foreign, progress), numbers);
}

// Normalizing first never loses a plain number, and it gives the extraction nothing that the
// extraction does not find in the line as it is.
void tst_Extraction::normalizingFindsMore()
{
    LineGenerator generator(20261225);
    int gained = 0;
    LineProgress progress;
    for (int i = 0; i < 50000; ++i) {
        const QString line = generator.line();
        const QString normalized = Extraction::normalizedCellPhones(line);
        const auto plainDigits = [](const QString &text) {
            QStringList digits;
            for (const TextScanner::Match &match : plainNumbers(text))
                digits.append(text.mid(match.position, 11));
            return digits;
        };
        QStringList after = plainDigits(normalized);
        const QStringList alone = plainDigits(line);
        gained += int(after.size() - alone.size());
        for (const QString &number : alone) {
            if (!after.removeOne(number))
                QFAIL(QByteArray("lost " + number.toUtf8() + " in " + escaped(line)).constData());
        }

        QStringList found = *Extraction::cellPhones({ line }, progress);
        const QStringList foundAfter = *Extraction::cellPhones({ normalized }, progress);
        for (const QString &number : foundAfter) {
            if (!found.removeOne(number))
                QFAIL(QByteArray("normalizing made " + number.toUtf8() + " of " + escaped(line))
                              .constData());
        }
    }
    QVERIFY2(gained > 1000, QByteArray::number(gained));
}

QTEST_MAIN(tst_Extraction)

#include "tst_extraction.moc"
