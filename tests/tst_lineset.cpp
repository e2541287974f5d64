/*
 * Checks a set of text lines through Qt Test: exact membership, ordered selection, reading from
 * several threads, and filling it from a file or a pipe-like device. Where a test has a matching
 * _data slot, that slot fills a table and the test runs once per row, fetching its values by
 * column name. The first tests insert lines directly; the later ones build encoded bytes, hand
 * them to the loader, then compare the result's status and counts with the set's content. Sets and
 * progress objects are local to a run, so no test depends on another.
 */
#include "common/lineprogress.h"
#include "files/linereader.h"
#include "files/linesetfile.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QHash>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Gives each line the same value, so a set built with it has nothing but the text itself to
// separate two lines.
size_t oneHash(QStringView)
{
    return 42;
}

// Lines in few slots of each segment of the set.
size_t fewSlots(QStringView line)
{
    const size_t hash = qHash(line);
    // Clears the low 18 bits and puts 0, 1 or 2 there, leaving the higher bits as they were. A
    // hash of 0x40005 (262149) is divisible by 3 and becomes 0x40000.
    return (hash & ~size_t(0x3ffff)) | (hash % 3);
}

// A pipe's bytes: read once, in pieces, with no size and no seek.
class PipeDevice : public QIODevice
{
public:
    // The device opens itself, so a test can pass it to the loader at once. A negative failAfter
    // means that reading never fails. Unbuffered stops QIODevice from collecting data in a buffer
    // of its own before the caller gets it.
    explicit PipeDevice(QByteArray bytes, qint64 failAfter = -1)
        : m_bytes(std::move(bytes)), m_failAfter(failAfter)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Tested before each read, not within one: with a limit of 3000 and large requests, three
        // reads of 1000 bytes succeed and the fourth fails.
        if (m_failAfter >= 0 && m_at >= m_failAfter) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // At most 1000 bytes per call, however many are asked for, so a caller has to go on
        // reading. At the end the count is 0, which stays distinct from the -1 of a failure.
        const qint64 count = qMin<qint64>(qMin<qint64>(maxSize, 1000), m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_failAfter;
    qint64 m_at = 0;
};

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    // The encoder does its work when its result is turned into a QByteArray, which happens here at
    // the return, while the encoder still exists.
    return encoder.encode(text);
}

// Keeps the candidates that are in the set, in the candidates' order and with their repeats. One
// comparison with the expected list thus shows both missing and surplus lines.
QStringList setLines(const LineSet &set, const QStringList &candidates)
{
    QStringList found;
    for (const QString &line : candidates) {
        if (set.contains(line))
            found.append(line);
    }
    return found;
}

} // namespace

// Makes the type known to Qt's meta-type system, which carries it as a test column. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(LineSet::HashFunction)

class tst_LineSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyEqualLines_data();
    void onlyEqualLines();
    void selectKeepsOrder_data();
    void selectKeepsOrder();
    void readFromThreadsAtOnce();
    void loadsAnyEncoding_data();
    void loadsAnyEncoding();
    void transformsBlocks();
    void loadFails_data();
    void loadFails();
    void stopsAndReports();
};

void tst_LineSet::onlyEqualLines_data()
{
    QTest::addColumn<LineSet::HashFunction>("hash");

    QTest::newRow("real hash") << LineSet::HashFunction(&LineSet::hash);
    // Every line on one probe sequence: only the text can tell them apart.
    QTest::newRow("one hash") << LineSet::HashFunction(&oneHash);
    QTest::newRow("few slots") << LineSet::HashFunction(&fewSlots);
}

void tst_LineSet::onlyEqualLines()
{
    QFETCH(LineSet::HashFunction, hash);

    LineSet set(hash);
    // Asked while the set is still empty: the empty line is a line like others and must not seem
    // present before it is inserted below.
    QVERIFY(!set.contains(QString()));
    // The explicit length of 3 keeps the NUL and the b after it in the line. The zeros matter as
    // well: 0000000001 is a member while 00000000001, the same number with one more digit, must
    // not be found.
    const QStringList members
            = { QStringLiteral("13812345678"),      QString(),
                QStringLiteral("\u5f20\u4e09"),     QStringLiteral("caf\u00e9"),
                QStringView(u"a\0b", 3).toString(), QString(5000, u'\u4e2d'),
                QStringLiteral("00000000000"),      QStringLiteral("0000000001") };
    for (const QString &line : members)
        QVERIFY(set.insert(line));
    // A repeated line is refused with false and must leave the size unchanged, which the next
    // check confirms.
    QVERIFY(!set.insert(QStringLiteral("13812345678")));
    QCOMPARE(set.size(), members.size());

    // A prefix, a longer line, the same digits in full width, another case or a NUL's end.
    const QStringList others = { QStringLiteral("1381234567"),
                                 QStringLiteral("138123456789"),
                                 QStringLiteral("13812345678 "),
                                 QStringLiteral("1381234567 "),
                                 QStringLiteral("+1381234567"),
                                 QStringLiteral("00000000001"),
                                 QStringLiteral("0000000000"),
                                 QStringLiteral("\uff11\uff13\uff18\uff11\uff12\uff13\uff14"
                                                "\uff15\uff16\uff17\uff18"),
                                 QStringLiteral("CAF\u00c9"),
                                 QStringLiteral("a"),
                                 QStringLiteral("\u5f20"),
                                 QString(4999, u'\u4e2d') };
    QCOMPARE(setLines(set, members + others), members);
}

void tst_LineSet::selectKeepsOrder_data()
{
    QTest::addColumn<int>("lineCount");

    // Within one chunk of a pass, and over many on the free cores.
    QTest::newRow("short") << 50;
    QTest::newRow("long") << 100000;
}

void tst_LineSet::selectKeepsOrder()
{
    QFETCH(int, lineCount);

    LineSet set;
    // For 50 lines this inserts 0, 3, ... 48, which is 17 numbers. For 100000 the remainders wrap,
    // 999 being followed by 2, until all 1000 are in and notInSet stays empty.
    for (int i = 0; i < lineCount; i += 3)
        set.insert(QString::number(i % 1000));
    QStringList lines;
    QStringList inSet;
    QStringList notInSet;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = QString::number(i % 1000);
        lines.append(line);
        (set.contains(line) ? inSet : notInSet).append(line);
    }
    LineProgress progress;
    // The expected lists come from contains(), one line at a time, so select() has to agree with
    // it, keep the order and keep repeated lines.
    QCOMPARE(set.select(lines, true, progress), inSet);
    QCOMPARE(set.select(lines, false, progress), notInSet);
    QCOMPARE(LineSet().select(lines, true, progress), QStringList());
}

void tst_LineSet::readFromThreadsAtOnce()
{
    // Numbers held in their slots, and text.
    const auto lineOf = [](int i) {
        // Starts above the 32-bit range, hence the LL. Every third line gets a plus sign, which
        // makes it text rather than a plain number.
        const QString number = QString::number(13800000000LL + i);
        return i % 3 == 0 ? u'+' + number : number;
    };
    // Filling ends before the first thread starts; from then on the set is only read.
    LineSet set;
    for (int i = 0; i < 200000; i += 2)
        set.insert(lineOf(i));
    std::atomic_int wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&set, &wrong, &lineOf, t] {
            // Steps of 3 keep a thread on one kind of line: threads 0, 3 and 6 ask for those with
            // a plus sign, the others for plain numbers. Threads of the same kind overlap, so the
            // same lines are read at once. Only even i were inserted.
            for (int i = t; i < 200000; i += 3) {
                if (set.contains(lineOf(i)) != (i % 2 == 0))
                    ++wrong;
            }
        });
    }
    // Joining comes before the comparison because a failed QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void tst_LineSet::loadsAnyEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("needsGb18030");

    const QString chinese = QStringLiteral("\u5f20\u4e09 13812345678");
    // The empty third line makes the text end in two line ends, so a loader that drops empty lines
    // would give 2 instead of 3.
    const QStringList lines = { QStringLiteral("13812345678"), chinese, QString() };
    const QString text = lines.join(u'\n') + u'\n';
    const QByteArray gbk = gb18030(text);
    QTest::newRow("UTF-8, LF") << text.toUtf8() << QByteArray() << false << lines << false;
    QTest::newRow("UTF-8, CR LF")
            << QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8()
            << QByteArray() << false << lines << false;
    QTest::newRow("CR alone") << QString(text).replace(u'\n', u'\r').toUtf8() << QByteArray()
                              << false << lines << false;
    // Taking off the last line end leaves one after the second line. That one closes the second
    // line and doesn't open an empty third, hence two expected lines.
    QTest::newRow("no final line end")
            << text.chopped(1).toUtf8() << QByteArray() << false << lines.mid(0, 2) << false;
    // Without a forced encoding these bytes are read correctly only if the reader falls back to
    // GB18030, so the last column is true. The forced rows don't depend on the fallback.
    QTest::newRow("GBK") << gbk << QByteArray() << false << lines << true;
    QTest::newRow("GBK from a pipe") << gbk << QByteArray() << true << lines << true;
    QTest::newRow("GBK forced") << gbk << QByteArray("GBK") << false << lines << false;
    QTest::newRow("GBK forced, from a pipe") << gbk << QByteArray("GBK") << true << lines << false;
    QTest::newRow("UTF-16LE with a mark")
            << encoded(text, QStringConverter::Utf16LE) << QByteArray() << false << lines << false;
    QTest::newRow("UTF-32BE with a mark, from a pipe")
            << encoded(text, QStringConverter::Utf32BE) << QByteArray() << true << lines << false;
    QStringEncoder withoutMark(QStringConverter::Utf16LE);
    QTest::newRow("UTF-16LE forced") << QByteArray(withoutMark.encode(text))
                                     << QByteArray("UTF-16LE") << false << lines << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false << QStringList() << false;
    QTest::newRow("empty pipe") << QByteArray() << QByteArray() << true << QStringList() << false;
    // Blocks of the reader, many of them, each on a thread of its own.
    QStringList many;
    // Steps of 7 give 60000 different numbers, so the set's size can equal the line count.
    for (int i = 0; i < 60000; ++i)
        many.append(QString::number(13900000000LL + 7 * i));
    QTest::newRow("many blocks") << (many.join(u'\n') + u'\n').toUtf8() << QByteArray() << false
                                 << many << false;
}

void tst_LineSet::loadsAnyEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, pipe);
    QFETCH(QStringList, expected);
    QFETCH(bool, needsGb18030);

    if (needsGb18030 && LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");
    // Catches a row whose bytes came out empty although it expects lines, before the loader gets
    // the blame.
    QVERIFY(!bytes.isEmpty() || expected.isEmpty());
    LineSet set;
    LineProgress progress;
    LineSetFile::Options options;
    options.encoding = encoding;
    LineSetFile::Result result;
    if (pipe) {
        PipeDevice device(bytes);
        result = LineSetFile::load(device, set, progress, options);
    } else {
        // The folder is deleted at the end of this block, so the checks below run on the set after
        // its file is gone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QVERIFY(writeFile(path, bytes));
        result = LineSetFile::load(path, set, progress, options);
    }
    QCOMPARE(result.status, LineSetFile::Result::Loaded);
    QCOMPARE(result.lineCount, expected.size());
    QCOMPARE(result.invalidLines, 0);
    // Holds because no row repeats a line; with duplicates the set would be smaller than
    // lineCount.
    QCOMPARE(set.size(), expected.size());
    QCOMPARE(setLines(set, expected), expected);
    // Bytes of a line that a wrong reading would give.
    QVERIFY(!set.contains(QStringLiteral("\u5f20\u4e09 13812345678\r")));
}

void tst_LineSet::transformsBlocks()
{
    QStringList lines;
    for (int i = 0; i < 30000; ++i)
        lines.append(QStringLiteral("name %1").arg(i));
    PipeDevice device((lines.join(u'\n') + u'\n').toUtf8());
    LineSet set;
    LineProgress progress;
    LineSetFile::Options options;
    // One line may become none or two.
    options.transform = [](QStringList block) {
        QStringList result;
        for (const QString &line : block) {
            if (!line.endsWith(u'0'))
                result << line.mid(5) << line.toUpper();
        }
        return result;
    };
    const LineSetFile::Result result = LineSetFile::load(device, set, progress, options);
    QCOMPARE(result.status, LineSetFile::Result::Loaded);
    // Counts lines as read, before the transform. Of the 30000, 3000 end in 0; the other 27000
    // give two different lines each, so the set holds 54000.
    QCOMPARE(result.lineCount, 30000);
    QCOMPARE(set.size(), 2 * 27000);
    QVERIFY(set.contains(QStringLiteral("12345")));
    QVERIFY(set.contains(QStringLiteral("NAME 12345")));
    QVERIFY(!set.contains(QStringLiteral("name 12345")));
    QVERIFY(!set.contains(QStringLiteral("12340")));
}

void tst_LineSet::loadFails_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder; empty: a failing pipe
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");

    // The explicit size of 8 is needed because the literal contains NUL bytes, at which the array
    // would otherwise end.
    const QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(200, 'x');
    // The expected reason is the system's own message, so it differs by platform.
    QTest::newRow("missing") << QStringLiteral("missing.txt") << QByteArray() << QByteArray()
                             << int(LineSetFile::Result::OpenFailed) << int(FileKind::Text)
#ifdef Q_OS_WIN
                             << qt_error_string(ERROR_FILE_NOT_FOUND);
#else
                             << QStringLiteral("No such file or directory");
#endif
    // The name "." resolves to the temporary folder itself.
    QTest::newRow("folder") << QStringLiteral(".") << QByteArray() << QByteArray()
                            << int(LineSetFile::Result::NotRegularFile) << int(FileKind::Text)
                            << QString();
    QTest::newRow("spreadsheet") << QStringLiteral("black.xlsx") << zip << QByteArray()
                                 << int(LineSetFile::Result::NotText) << int(FileKind::Zip)
                                 << QString();
    // The same bytes as in the row above, but a forced encoding makes the loader take them as text
    // instead of refusing them.
    QTest::newRow("spreadsheet read as text")
            << QStringLiteral("black.xlsx") << zip << QByteArray("UTF-8")
            << int(LineSetFile::Result::Loaded) << int(FileKind::Text) << QString();
    QTest::newRow("read error") << QString() << QByteArray(5000, '1') << QByteArray()
                                << int(LineSetFile::Result::ReadFailed) << int(FileKind::Text)
                                << QStringLiteral("Input/output error");
}

void tst_LineSet::loadFails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(QString, reason);

    LineSet set;
    LineProgress progress;
    LineSetFile::Options options;
    options.encoding = encoding;
    LineSetFile::Result result;
    if (name.isEmpty()) {
        PipeDevice device(bytes, 3000);
        result = LineSetFile::load(device, set, progress, options);
    } else {
        QTemporaryDir dir;
        // Rows without bytes write nothing, which is what leaves "missing" without a file.
        if (!bytes.isEmpty())
            QVERIFY(writeFile(dir.filePath(name), bytes));
        result = LineSetFile::load(dir.filePath(name), set, progress, options);
    }
    QCOMPARE(int(result.status), status);
    QCOMPARE(int(result.kind), kind);
    // Both failures must give some reason; the exact text is compared only where the row supplies
    // one.
    if (status == LineSetFile::Result::OpenFailed || status == LineSetFile::Result::ReadFailed)
        QVERIFY(!result.reason.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(result.reason, reason);
    // A file refused for its kind must not have put a single line into the set.
    if (status == LineSetFile::Result::NotText)
        QCOMPARE(set.size(), 0);
}

void tst_LineSet::stopsAndReports()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QStringList lines;
    for (int i = 0; i < 50000; ++i)
        lines.append(QString::number(13700000000LL + i));
    QVERIFY(writeFile(path, (lines.join(u'\n') + u'\n').toUtf8()));

    // Starting at -1 tells a callback that was never called from one that reported 0.
    int maximum = -1;
    int last = -1;
    std::atomic_bool stop = false;
    // The first callback receives the total, the second the current value. The flag is passed by
    // address, so it has to outlive both progress objects that use it.
    LineProgress progress([&](int value) { maximum = value; }, [&](int value) { last = value; },
                          &stop);
    LineSet set;
    QCOMPARE(LineSetFile::load(path, set, progress).status, LineSetFile::Result::Loaded);
    QCOMPARE(maximum, 50000);
    QCOMPARE(last, 50000);
    QCOMPARE(set.size(), 50000);

    // A stop on the way, as the form's cancel gives it.
    LineProgress stopping(
            {}, [&](int value) { stop = value > 1000; }, &stop);
    LineSet stopped;
    QCOMPARE(LineSetFile::load(path, stopped, stopping).status, LineSetFile::Result::Stopped);
    // Lines read before the stop may stay in the set, so only a size below the full 50000 is
    // required.
    QVERIFY(stopped.size() < 50000);
    // Nothing resets the flag between the two loads, so this one begins with a stop already
    // requested and must report it too.
    QCOMPARE(LineSetFile::load(path, stopped, stopping).status, LineSetFile::Result::Stopped);
}

// Supplies main() and runs the slots. The class with Q_OBJECT is defined in a source file, so its
// moc output has to be included after it.
QTEST_MAIN(tst_LineSet)
#include "tst_lineset.moc"
