#include "common/gbdecoder.h"
#include "files/blocksource.h"
#include "files/linereader.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QTest>

#include <cstring>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

const qint64 chunkSizes[] = { 4, 8, 12, 16, LineReader::DefaultChunkSize };

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

QString fromGb18030(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(MultiByteToWideChar(936, 0, bytes.data(), int(bytes.size()),
                                      reinterpret_cast<wchar_t *>(text.data()), int(text.size())));
    return text;
#else
    return QStringDecoder("GB18030").decode(bytes);
#endif
}

// Whether the reader's decoders know the name on this system.
bool knownEncoding(const QByteArray &name)
{
    return QStringDecoder(name.constData()).isValid()
#ifdef Q_OS_WIN
            || GbDecoder::tableForName(name)
#endif
            ;
}

// Units of UTF-32 in the given byte order, whether they are characters or not.
QByteArray utf32(std::initializer_list<char32_t> units, QSysInfo::Endian order)
{
    QByteArray bytes;
    for (char32_t unit : units) {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == QSysInfo::BigEndian ? 24 - 8 * i : 8 * i;
            bytes += char(unit >> shift);
        }
    }
    return bytes;
}

std::optional<QStringList> readBytes(QByteArray data, qint64 chunkSize,
                                     const std::atomic_bool *stop = nullptr)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return LineReader::readLines(buffer, stop, chunkSize);
}

// Serves a byte array in reads of at most readSize bytes and can misbehave after some reads.
class ScriptedDevice : public QIODevice
{
public:
    explicit ScriptedDevice(QByteArray data, bool sequential = false)
        : m_data(std::move(data)), m_sequential(sequential)
    {
    }

    bool isSequential() const override { return m_sequential; }
    qint64 size() const override { return m_sequential ? 0 : m_data.size(); }

    bool seek(qint64 pos) override
    {
        if (m_sequential || pos > m_data.size())
            return false;
        m_pos = pos;
        return QIODevice::seek(pos);
    }

    int reads = 0;
    int failAfterReads = -1;
    int stopAfterReads = -1;
    std::atomic_bool *stop = nullptr;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (reads == failAfterReads) {
            setErrorString(QStringLiteral("medium removed"));
            return -1;
        }
        if (reads == stopAfterReads && stop)
            *stop = true;
        ++reads;
        const qint64 size = qMin<qint64>(maxSize, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, size);
        m_pos += size;
        return size;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    bool m_sequential;
};

struct ForcedRead
{
    QStringList lines;
    qint64 counted = 0; // by the census
};

// Reads data in an encoding forced on it, as the command-line tool reads a stream: in blocks
// that end at the last line end within a window, which doubles while it holds none.
ForcedRead readForced(QByteArrayView data, const QByteArray &encoding, qsizetype window)
{
    using namespace LineReader;
    const QByteArrayView head = data.first(qMin<qsizetype>(4, data.size()));
    const Format preface = prefaceOf(head, encoding);
    QByteArrayView rest = data.sliced(qMin<qsizetype>(preface.bomSize, data.size()));
    const Census census = Census::of(rest, preface, true);
    const Format format = decide(head, census, encoding);
    QStringList lines;
    while (!rest.isEmpty()) {
        qsizetype cut = rest.size();
        bool last = true;
        for (qsizetype size = window; size < rest.size(); size *= 2) {
            if (const qsizetype end = blockEnd(rest.first(size), format)) {
                cut = end;
                last = false;
                break;
            }
        }
        decodeBlock(rest.first(cut), format, last, lines);
        rest = rest.sliced(cut);
    }
    return { lines, census.lines(format.lineEnd).count };
}

// Everything a census tells, to compare two of them.
QByteArray described(const LineReader::Census &census)
{
    QByteArray text = "bytes " + QByteArray::number(census.byteCount()) + ", LF "
            + QByteArray::number(census.lineFeeds()) + ", CR "
            + QByteArray::number(census.carriageReturns());
    for (const char16_t lineEnd : { u'\n', u'\r' }) {
        const LineReader::Census::Lines lines = census.lines(lineEnd);
        text += "; lines " + QByteArray::number(lines.count) + " by class";
        for (const qint64 count : lines.byClass)
            text += ' ' + QByteArray::number(count);
    }
    return text;
}

// Every line of data as one block decodes it, with the counts of lines that held bytes the
// encoding does not allow and of valid UTF-8 lines read in the fallback encoding.
struct WholeRead
{
    QStringList lines;
    qint64 invalid = 0;
    qint64 fallback = 0;
};

WholeRead readWhole(QByteArrayView data)
{
    using namespace LineReader;
    const QByteArrayView head = data.first(qMin<qsizetype>(4, data.size()));
    const Format preface = prefaceOf(head);
    const QByteArrayView rest = data.sliced(qMin<qsizetype>(preface.bomSize, data.size()));
    const Format format = decide(head, Census::of(rest, preface, true));
    WholeRead read;
    decodeBlock(rest, format, true, read.lines, &read.invalid, &read.fallback);
    return read;
}

// What the fallback makes of a line that a CR or LF ends.
QString asGbLine(QByteArrayView line)
{
    return fromGb18030(line.toByteArray() + '\n').chopped(1);
}

} // namespace

class tst_LineReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsLines_data();
    void splitsLines();
    void decodes_data();
    void decodes();
    void mixedEncodings_data();
    void mixedEncodings();
    void oneLineDecodings_data();
    void oneLineDecodings();
    void forcedEncodings_data();
    void forcedEncodings();
    void refusesUnreadableEncodings();
    void readsSequentialDevices_data();
    void readsSequentialDevices();
    void stopsBetweenChunks_data();
    void stopsBetweenChunks();
    void reportsReadErrors_data();
    void reportsReadErrors();
    void blocksEndAtLineEnds_data();
    void blocksEndAtLineEnds();
    void censusOfPieces_data();
    void censusOfPieces();
    void largeFileCensus_data();
    void largeFileCensus();
    void largeFileStopsAndGrows();
};

void tst_LineReader::splitsLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    const QStringList abc { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\nc\r\n") << abc;
    QTest::newRow("LF") << QByteArray("a\nb\nc\n") << abc;
    QTest::newRow("no final line end") << QByteArray("a\nb\nc") << abc;
    QTest::newRow("CR LF, no final line end") << QByteArray("a\r\nb\r\nc") << abc;
    QTest::newRow("mixed line ends") << QByteArray("a\nb\r\nc\n") << abc;
    QTest::newRow("empty lines inside")
            << QByteArray("a\r\n\r\n\nb\n")
            << QStringList { QStringLiteral("a"), QString(), QString(), QStringLiteral("b") };
    QTest::newRow("empty lines first")
            << QByteArray("\n\r\na") << QStringList { QString(), QString(), QStringLiteral("a") };
    QTest::newRow("blanks and duplicates kept")
            << QByteArray("  13800000000 \r\n  13800000000 \r\n\t\n")
            << QStringList { QStringLiteral("  13800000000 "), QStringLiteral("  13800000000 "),
                             QStringLiteral("\t") };
    QTest::newRow("lone CR kept") << QByteArray("a\rb\r\nc\rd")
                                  << QStringList { QStringLiteral("a\rb"), QStringLiteral("c\rd") };
    QTest::newRow("only the CR before LF dropped")
            << QByteArray("a\r\r\n\r\r\n")
            << QStringList { QStringLiteral("a\r"), QStringLiteral("\r") };
    QTest::newRow("final lone CR dropped")
            << QByteArray("a\nb\r") << QStringList { QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("CR after the final line end")
            << QByteArray("a\n\r") << QStringList { QStringLiteral("a"), QString() };
    QTest::newRow("only CR") << QByteArray("\r") << QStringList { QString() };
    QTest::newRow("only LF") << QByteArray("\n") << QStringList { QString() };
    QTest::newRow("only CR LF, twice")
            << QByteArray("\r\n\r\n") << QStringList { QString(), QString() };
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR line ends only") << QByteArray("a\rb\r\rc\r")
                                       << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                                        QString(), QStringLiteral("c") };
    QTest::newRow("CR line ends, no final one")
            << QByteArray("\ra\rb")
            << QStringList { QString(), QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("line longer than many chunks")
            << QByteArray(1000, 'x') + "\r\n" + QByteArray(999, 'y') + '\r'
            << QStringList { QString(1000, u'x'), QString(999, u'y') };
}

void tst_LineReader::splitsLines()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    // Small chunks put a chunk boundary everywhere, between CR and LF among others.
    for (qint64 chunkSize : chunkSizes) {
        const std::optional<QStringList> lines = readBytes(data, chunkSize);
        QVERIFY2(lines, qPrintable(QString::number(chunkSize)));
        QCOMPARE(*lines, expected);
        // Lists of millions must not be grown by doubling.
        QCOMPARE(lines->capacity(), lines->size());
    }
}

void tst_LineReader::decodes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("needsGb18030");

    using C = QStringConverter;
    // Ċ, ਊ and Ā put 0x0A and 0x00 bytes into UTF-16 and UTF-32 code units, so that a line
    // feed pattern shows up between units: only whole units are line feeds.
    const QString text = QStringLiteral(u"你好\r\n\r\nabc Ċਊਊ\u0100ਊ\r\n\U0001F600 x\ry");
    const QStringList lines { QStringLiteral(u"你好"), QString(), QStringLiteral(u"abc Ċਊਊ\u0100ਊ"),
                              QStringLiteral(u"\U0001F600 x\ry") };

    QTest::newRow("UTF-8") << encoded(text, C::Utf8) << lines << false;
    QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + encoded(text, C::Utf8) << lines << false;
    QTest::newRow("UTF-16 LE with BOM") << "\xFF\xFE" + encoded(text, C::Utf16LE) << lines << false;
    QTest::newRow("UTF-16 BE with BOM") << "\xFE\xFF" + encoded(text, C::Utf16BE) << lines << false;
    QTest::newRow("UTF-32 LE with BOM")
            << QByteArray("\xFF\xFE\0\0", 4) + encoded(text, C::Utf32LE) << lines << false;
    QTest::newRow("UTF-32 BE with BOM")
            << QByteArray("\0\0\xFE\xFF", 4) + encoded(text, C::Utf32BE) << lines << false;
    QTest::newRow("UTF-16 LE, odd last byte")
            << QByteArray("\xFF\xFE") + QByteArray("a\0\n\0b", 5)
            << QStringList { QStringLiteral("a"), QStringLiteral(u"\uFFFD") } << false;

    // Units beyond U+10FFFF and surrogates are no characters; U+10FFFF is the last one.
    const auto noCharacters = [](QSysInfo::Endian order) {
        return utf32({ 0xFEFF, 0xD6D0A2E3, '\n', 0x110000, 0xD800, '\n', 0xDFFF, 0x10FFFF }, order);
    };
    const QStringList noCharacterLines { QStringLiteral(u"\uFFFD"), QStringLiteral(u"\uFFFD\uFFFD"),
                                         QStringLiteral(u"\uFFFD\U0010FFFF") };
    QTest::newRow("UTF-32 BE with BOM, units that are no characters")
            << noCharacters(QSysInfo::BigEndian) << noCharacterLines << false;
    QTest::newRow("UTF-32 LE with BOM, units that are no characters")
            << noCharacters(QSysInfo::LittleEndian) << noCharacterLines << false;

    // Only the byte-order mark goes; a U+FEFF that starts a later line, or follows the mark, stays.
    QTest::newRow("U+FEFF in the text")
            << encoded(QStringLiteral(u"a\n\uFEFFb\n"), C::Utf8)
            << QStringList { QStringLiteral("a"), QStringLiteral(u"\uFEFFb") } << false;
    QTest::newRow("U+FEFF after the mark")
            << "\xFF\xFE" + encoded(QStringLiteral(u"\uFEFFa\n\uFEFFb"), C::Utf16LE)
            << QStringList { QStringLiteral(u"\uFEFFa"), QStringLiteral(u"\uFEFFb") } << false;

    const QStringList niHao { QStringLiteral(u"你好"), QStringLiteral(u"号码13800000000") };
    QTest::newRow("GBK") << QByteArray("\xC4\xE3\xBA\xC3\r\n\xBA\xC5\xC2\xEB") + "13800000000\r\n"
                         << niHao << true;

    // Valid UTF-8 up to the last line: the lines before are read again as GBK.
    QByteArray lateGbk;
    QStringList lateExpected;
    for (int i = 0; i < 200; ++i) {
        lateGbk += "1380000" + QByteArray::number(1000 + i) + "\r\n";
        lateExpected << QStringLiteral("1380000%1").arg(1000 + i);
    }
    lateGbk += "\xC4\xE3\xBA\xC3";
    lateExpected << QStringLiteral(u"你好");
    QTest::newRow("GBK only in the last line") << lateGbk << lateExpected << true;

    // GBK E4 B8 is a whole character, UTF-8 E4 B8 the first two bytes of three: a list cut
    // short while it was written.
    QTest::newRow("UTF-8 cut short at the end")
            << QByteArray("abc\n\xE4\xB8")
            << QStringList { QStringLiteral("abc"), QStringLiteral(u"\uFFFD") } << false;
    QTest::newRow("UTF-8 cut short before the last line end")
            << QByteArray("\xE4\xBD\xA0\n\xE4\xB8\n")
            << QStringList { QStringLiteral(u"你"), QStringLiteral(u"涓") } << true;
    // Lines too long for the decoder's buffer are decoded straight into their own strings.
    const QString longText = QStringLiteral(u"号码 13800000000，").repeated(4000);
    QTest::newRow("long lines") << encoded(longText + u'\n' + longText, C::Utf8)
                                << QStringList { longText, longText } << false;
    QTest::newRow("long GBK lines, the last one without its end")
            << gb18030(longText + u'\n' + longText) << QStringList { longText, longText } << true;
    QTest::newRow("UTF-16 LE, CR line ends")
            << "\xFF\xFE" + encoded(QStringLiteral(u"a\r\u0D00b\r"), C::Utf16LE)
            << QStringList { QStringLiteral("a"), QStringLiteral(u"\u0D00b") } << false;
}

void tst_LineReader::decodes()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);
    QFETCH(bool, needsGb18030);

    if (needsGb18030 && LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");

    // Small chunks cut through multi-byte sequences and surrogate pairs.
    for (qint64 chunkSize : chunkSizes) {
        const std::optional<QStringList> lines = readBytes(data, chunkSize);
        QVERIFY2(lines, qPrintable(QString::number(chunkSize)));
        QCOMPARE(*lines, expected);
    }
}

void tst_LineReader::mixedEncodings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    const auto gbk = gb18030;
    const auto asGbk = fromGb18030;
    // Short GBK words whose bytes are valid UTF-8 by chance, and words whose bytes are not.
    const QStringList chance { QStringLiteral(u"时为"), QStringLiteral(u"学同"),
                               QStringLiteral(u"水十") };
    const QStringList plain { QStringLiteral(u"你好"), QStringLiteral(u"号码"),
                              QStringLiteral(u"张伟"), QStringLiteral(u"时间") };
    const auto mix = [&](int utf8Lines, int gbkLines) {
        QByteArray data;
        QStringList lines;
        for (int i = 0; i < utf8Lines + gbkLines; ++i) {
            const bool asUtf8 = i % (utf8Lines + gbkLines) < utf8Lines;
            const QString line = QStringLiteral(u"张三%1 1380000%2").arg(i).arg(1000 + i);
            data += (asUtf8 ? line.toUtf8() : gbk(line)) + "\r\n";
            lines << line;
            // An ASCII line between them counts for neither side.
            data += "13900000000\n";
            lines << QStringLiteral("13900000000");
        }
        return std::make_pair(data, lines);
    };

    QByteArray gbkList;
    QStringList gbkLines;
    for (const QString &word : plain + chance) {
        gbkList += gbk(word) + "\r\n";
        gbkLines << word;
    }
    QTest::newRow("GBK with lines that pass for UTF-8") << gbkList << gbkLines;

    const auto [mostlyUtf8, mostlyUtf8Lines] = mix(98, 2);
    QTest::newRow("98 UTF-8, 2 GBK") << mostlyUtf8 << mostlyUtf8Lines;
    QTest::newRow("as many UTF-8 as GBK") << mix(3, 3).first << mix(3, 3).second;

    // Most lines GBK: the few UTF-8 ones are read as GBK too, as a GBK list would be.
    const auto [mostlyGbk, unused] = mix(2, 98);
    QStringList mostlyGbkLines;
    for (const QByteArray &line : mostlyGbk.split('\n'))
        mostlyGbkLines << asGbk(line.endsWith('\r') ? line.chopped(1) : line);
    mostlyGbkLines.removeLast();
    QTest::newRow("2 UTF-8, 98 GBK") << mostlyGbk << mostlyGbkLines;

    // Where some lines are GBK, those that pass for UTF-8 are GBK too; a list that is UTF-8
    // throughout keeps its Cyrillic and Greek, and so does a Russian line among GBK ones.
    const QString greetings = QStringLiteral(u"Привет мир\nΓειά σου\n");
    QTest::newRow("UTF-8 list with GBK lines that pass for UTF-8")
            << QStringLiteral(u"号码\n张伟\n").toUtf8() + gbk(QStringLiteral(u"你好\n"))
                    + gbk(QStringLiteral(u"时为 13800000000\n学同\n")) + greetings.toUtf8()
            << QStringList { QStringLiteral(u"号码"),    QStringLiteral(u"张伟"),
                             QStringLiteral(u"你好"),    QStringLiteral(u"时为 13800000000"),
                             QStringLiteral(u"学同"),    QStringLiteral(u"Привет мир"),
                             QStringLiteral(u"Γειά σου") };
    QTest::newRow("UTF-8 throughout, with a GBK line that passes for it")
            << QStringLiteral(u"号码\n").toUtf8() + gbk(QStringLiteral(u"时为\n"))
                    + greetings.toUtf8()
            << QStringList { QStringLiteral(u"号码"),
                             QString::fromUtf8(gbk(QStringLiteral(u"时为"))),
                             QStringLiteral(u"Привет мир"), QStringLiteral(u"Γειά σου") };
    QTest::newRow("UTF-8 list with one GBK line and a cut last character")
            << QStringLiteral(u"号码\n张伟\n").toUtf8() + gbk(QStringLiteral(u"你好"))
                    + "\n\xE5\x8F"
            << QStringList { QStringLiteral(u"号码"), QStringLiteral(u"张伟"),
                             QStringLiteral(u"你好"), QStringLiteral(u"\uFFFD") };
    // A final CR, dropped as a line end, breaks off the sequence as an LF would: the line is
    // GBK, not UTF-8 cut short.
    QTest::newRow("UTF-8 list with a GBK last line before a final CR")
            << QByteArray("\xE4\xB8\xAD\n\xE4\xB8\xAD\n\xE4\xB8\r")
            << QStringList { QStringLiteral(u"中"), QStringLiteral(u"中"), QStringLiteral(u"涓") };
    QTest::newRow("UTF-8 list with a GBK last line before a final CR LF")
            << QByteArray("\xE4\xB8\xAD\n\xE4\xB8\xAD\n\xE4\xB8\r\n")
            << QStringList { QStringLiteral(u"中"), QStringLiteral(u"中"), QStringLiteral(u"涓") };
    QTest::newRow("UTF-8 list with CR line ends and a GBK last line")
            << QByteArray("\xE4\xB8\xAD\r\xE4\xB8\xAD\r\xE4\xB8\r")
            << QStringList { QStringLiteral(u"中"), QStringLiteral(u"中"), QStringLiteral(u"涓") };
    // The line count promised these lines; an unfinished sequence must not lose them.
    QTest::newRow("GB18030 lead byte at the end")
            << QByteArray("a\n\x81")
            << QStringList { QStringLiteral("a"), QStringLiteral(u"\uFFFD") };
    QTest::newRow("only a GB18030 lead byte")
            << QByteArray("\xFE") << QStringList { QStringLiteral(u"\uFFFD") };
    // As ICU reads them: a four-byte sequence broken after its digit loses its first byte alone;
    // characters of four bytes, and those the editions of GB18030 map apart.
    QTest::newRow("GB18030 sequences that are no characters, and four-byte ones")
            << QByteArray(
                       "\x81\x30\x81\x41\n\x81\xFF\x80\n\x84\x31\xA5\x30\xFF\n"
                       "\x81\x30\x81\x30\x90\x30\x81\x30\n\xA8\xBC\x81\x35\xF4\x37\xA6\xD9\xA2\xE3")
            << QStringList { QStringLiteral(u"\uFFFD0\u4E04"), QStringLiteral(u"\uFFFD\uFFFD"),
                             QStringLiteral(u"\uFFFD\uFFFD"), QStringLiteral(u"\u0080\U00010000"),
                             QStringLiteral(u"\u1E3F\uE7C7\uE78D\u20AC") };
    QTest::newRow("GBK with CR line ends")
            << gbk(QStringLiteral(u"你好\r号码\r"))
            << QStringList { QStringLiteral(u"你好"), QStringLiteral(u"号码") };
}

void tst_LineReader::mixedEncodings()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    if (LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");

    // Small chunks put block boundaries inside lines of either encoding.
    for (qint64 chunkSize : chunkSizes) {
        const std::optional<QStringList> lines = readBytes(data, chunkSize);
        QVERIFY2(lines, qPrintable(QString::number(chunkSize)));
        QCOMPARE(*lines, expected);
        QCOMPARE(lines->capacity(), lines->size());
    }
}

void tst_LineReader::oneLineDecodings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qint64>("invalidLines");
    QTest::addColumn<qint64>("fallbackLines");

    // Enough UTF-8 lines that every file below reads line by line, UTF-8 where valid.
    const QByteArray utf8Lines = QStringLiteral(u"号码\n张伟\n王芳\n").toUtf8();
    const QStringList utf8Texts { QStringLiteral(u"号码"), QStringLiteral(u"张伟"),
                                  QStringLiteral(u"王芳") };
    const auto row = [&](const char *name, const QByteArray &lines, const QStringList &texts,
                         qint64 invalid = 0, qint64 fallback = 0) {
        QTest::newRow(name) << utf8Lines + lines << utf8Texts + texts << invalid << fallback;
    };

    // BA is a trail byte in UTF-8: the line fails at its first byte.
    const QByteArray haoMa = gb18030(QStringLiteral(u"号码"));
    row("GBK, the invalid byte first", haoMa + "13800000000\n",
        { QStringLiteral(u"号码13800000000") });
    // The fallback reads the whole line, the valid UTF-8 before the invalid byte too.
    const QByteArray zhangWei = QStringLiteral(u"张伟 ").toUtf8();
    // A lead byte that the line end cuts short is one replacement character, written out here:
    // the system's decoder on Windows takes the line end into the pair.
    row("valid UTF-8, then an invalid last byte", zhangWei + "\xBA\r\n",
        { asGbLine(zhangWei) + u'\uFFFD' }, 1);
    row("valid UTF-8, then a GBK character", zhangWei + haoMa + '\n',
        { asGbLine(zhangWei + haoMa) });
    // More than sixteen ASCII bytes before and after: the invalid byte lies past a block of
    // sixteen that the ASCII run fills.
    const QByteArray ascii20 = "13800000000 1390000 ";
    row("long ASCII runs around a GBK character", ascii20 + haoMa + ascii20 + '\n',
        { QString::fromLatin1(ascii20) + QStringLiteral(u"号码") + QString::fromLatin1(ascii20) });
    // GB18030 reads these bytes as two-byte characters.
    row("four-byte sequence broken at its last byte", "a\xF0\x9F\x98x\n",
        { asGbLine("a\xF0\x9F\x98x") });
    row("four-byte sequence broken at its second byte", "\xF0\x8F\x98\x80\n",
        { asGbLine("\xF0\x8F\x98\x80") });
    // Shaped as UTF-8 but outside it, and GBK throughout: the second byte is out of range
    // (overlong, a surrogate, beyond U+10FFFF) while the rest would pass.
    row("overlong three-byte sequence", "\xE0\x9F\xA1\x40\n", { asGbLine("\xE0\x9F\xA1\x40") });
    row("surrogate", "\xED\xA1\xA1\x40\n", { asGbLine("\xED\xA1\xA1\x40") });
    row("beyond U+10FFFF", "\xF4\x90\xA1\xA1\n", { asGbLine("\xF4\x90\xA1\xA1") });
    // Fifteen ASCII bytes put the sequence across the end of the first sixteen.
    row("four-byte characters after fifteen ASCII bytes",
        QStringLiteral(u"abcdefghijklmno\U0001F600号\U00010348").toUtf8() + '\n',
        { QStringLiteral(u"abcdefghijklmno\U0001F600号\U00010348") });
    // ASCII runs of about sixteen bytes between characters: the runs are widened sixteen bytes
    // at a time, up to the next character wherever it lies in them.
    const QString runs = QStringLiteral(u"号%1码%2张%3伟%4\U0001F600")
                                 .arg(QString(15, u'a'), QString(16, u'b'), QString(17, u'c'),
                                      QString(31, u'd'));
    row("ASCII runs of fifteen to thirty-one bytes between characters", runs.toUtf8() + '\n',
        { runs });
    // A sequence cut short before a line end is no UTF-8; at the very end it is, lost.
    row("four-byte sequence cut short by the line end", "a\xF0\x9F\x98\n",
        { asGbLine("a\xF0\x9F") + u'\uFFFD' }, 1);
    row("four-byte sequence cut short by the end of the input", "a\xF0\x9F\x98",
        { QStringLiteral(u"a\uFFFD") }, 1);
    row("UTF-8 lead byte at the end of the input after Chinese", zhangWei + "\xE4",
        { QStringLiteral(u"张伟 \uFFFD") }, 1);
    // C4 E3 is no UTF-8; C4 at the very end, no line end after it, is a GBK lead byte cut short.
    row("GBK lead byte at the end of the input", gb18030(QStringLiteral(u"你好")) + "\xC4",
        { QStringLiteral(u"你好\uFFFD") }, 1);
    row("GBK lead byte before CR LF", "abc\xC4\r\n", { QStringLiteral(u"abc\uFFFD") }, 1);
    row("GBK lead byte before a lone CR kept in the line",
        gb18030(QStringLiteral(u"你")) + "\x81\rx\n", { QStringLiteral(u"你\uFFFD\rx") }, 1);
    row("GBK and UTF-8 lines with CR LF",
        gb18030(QStringLiteral(u"你好")) + "\r\n" + QStringLiteral(u"你好").toUtf8() + "\r\n",
        { QStringLiteral(u"你好"), QStringLiteral(u"你好") });
    // In a file with a GBK line, Chinese of GB2312 that is valid UTF-8 by chance reads as GBK,
    // after a long ASCII start too; a Cyrillic word after one stays UTF-8.
    row("GBK that passes for UTF-8, after a long ASCII start",
        haoMa + '\n' + ascii20 + gb18030(QStringLiteral(u"时为")) + '\n' + ascii20
                + QStringLiteral(u"Привет").toUtf8() + '\n',
        { QStringLiteral(u"号码"), QString::fromLatin1(ascii20) + QStringLiteral(u"时为"),
          QString::fromLatin1(ascii20) + QStringLiteral(u"Привет") },
        0, 1);
    // D6 A0 is GBK outside GB2312: the line stays UTF-8 however Chinese the fallback makes it.
    row("UTF-8 pairs with a second byte below A1, in a file with GBK lines",
        haoMa + "\n\xD6\xA0\xD6\xA0\n",
        { QStringLiteral(u"号码"), QString::fromUtf8("\xD6\xA0\xD6\xA0") });
    row("GBK that passes for UTF-8 in a file without GBK lines",
        ascii20 + gb18030(QStringLiteral(u"时为")) + '\n',
        { QString::fromLatin1(ascii20) + QString::fromUtf8(gb18030(QStringLiteral(u"时为"))) });
    // A U+FEFF that starts a line belongs to it.
    row("U+FEFF at the start of a line", "\xEF\xBB\xBF\xE5\x8F\xB7\n",
        { QStringLiteral(u"\uFEFF号") });

    // As long as a block of the default size: the block ends right after its line end.
    const QString longUtf8 = QStringLiteral(u"号").repeated(int(LineReader::DefaultChunkSize / 3));
    const QString longGbk
            = QStringLiteral(u"码").repeated(int(LineReader::DefaultChunkSize / 2 - 1));
    QTest::newRow("UTF-8 and GBK lines the size of a block")
            << longUtf8.toUtf8() + "\n" + gb18030(longGbk) + "\n" + longUtf8.toUtf8()
            << QStringList { longUtf8, longGbk, longUtf8 } << qint64(0) << qint64(0);

    // With a UTF-8 mark, every line is UTF-8: bytes that are none become U+FFFD, as the
    // decoder of UTF-8 makes them, and a later U+FEFF stays.
    const auto asUtf8 = [](QByteArrayView line) {
        const QString text
                = QStringDecoder(QStringConverter::Utf8).decode(line.toByteArray() + '\n');
        return text.chopped(1);
    };
    QTest::newRow("UTF-8 mark, lines that are no UTF-8")
            << QByteArray("\xEF\xBB\xBF\xE5\x8F\xB7\n\xEF\xBB\xBF"
                          "a\n\xC4\xE3\r\n13800000000\n\xE5\x8F")
            << QStringList { QStringLiteral(u"号"), QStringLiteral(u"\uFEFFa"), asUtf8("\xC4\xE3"),
                             QStringLiteral("13800000000"), asUtf8("\xE5\x8F") }
            << qint64(2) << qint64(0);
}

void tst_LineReader::oneLineDecodings()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);
    QFETCH(qint64, invalidLines);
    QFETCH(qint64, fallbackLines);

    if (LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");

    const WholeRead whole = readWhole(data);
    QCOMPARE(whole.lines, expected);
    QCOMPARE(whole.invalid, invalidLines);
    QCOMPARE(whole.fallback, fallbackLines);
    // Each line's string holds no more than its text and what the allocator cannot take back.
    for (const QString &line : whole.lines)
        QVERIFY2(line.capacity() - line.size() < 16, qPrintable(line.left(20)));
    for (qint64 chunkSize : chunkSizes) {
        const std::optional<QStringList> lines = readBytes(data, chunkSize);
        QVERIFY2(lines, qPrintable(QString::number(chunkSize)));
        QCOMPARE(*lines, expected);
    }
}

void tst_LineReader::forcedEncodings_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("unitSize");

    using C = QStringConverter;
    const QString text = QStringLiteral(u"ab\n中\U0001F600\r\ncd");
    const QStringList lines { QStringLiteral("ab"), QStringLiteral(u"中\U0001F600"),
                              QStringLiteral("cd") };
    const QByteArray mark16be("\xFE\xFF");
    const QByteArray mark16le("\xFF\xFE");
    const QByteArray mark32be("\0\0\xFE\xFF", 4);
    const QByteArray mark32le("\xFF\xFE\0\0", 4);
    // Without a mark, an encoding of either byte order is read in the machine's.
    for (const char *name : { "UTF-16", "UCS-2", "csUnicode", "ISO-10646-UCS-2" }) {
        QTest::addRow("%s", name) << QByteArray(name) << encoded(text, C::Utf16) << lines << 2;
        QTest::addRow("%s with big-endian mark", name)
                << QByteArray(name) << mark16be + encoded(text, C::Utf16BE) << lines << 2;
        QTest::addRow("%s with little-endian mark", name)
                << QByteArray(name) << mark16le + encoded(text, C::Utf16LE) << lines << 2;
    }
    for (const char *name : { "UTF-32", "UCS-4" }) {
        QTest::addRow("%s", name) << QByteArray(name) << encoded(text, C::Utf32) << lines << 4;
        QTest::addRow("%s with big-endian mark", name)
                << QByteArray(name) << mark32be + encoded(text, C::Utf32BE) << lines << 4;
        QTest::addRow("%s with little-endian mark", name)
                << QByteArray(name) << mark32le + encoded(text, C::Utf32LE) << lines << 4;
    }
    QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE") << encoded(text, C::Utf16LE) << lines << 2;
    QTest::newRow("UTF-16BE") << QByteArray("UTF-16BE") << encoded(text, C::Utf16BE) << lines << 2;
    QTest::newRow("x-utf-16le") << QByteArray("x-utf-16le") << encoded(text, C::Utf16LE) << lines
                                << 2;
    QTest::newRow("UTF-32LE") << QByteArray("UTF-32LE") << encoded(text, C::Utf32LE) << lines << 4;
    QTest::newRow("UTF-32BE") << QByteArray("UTF-32BE") << encoded(text, C::Utf32BE) << lines << 4;
    QTest::newRow("UTF32_BigEndian")
            << QByteArray("UTF32_BigEndian") << encoded(text, C::Utf32BE) << lines << 4;
    // A name of one byte order keeps it: the mark of the other one is a character.
    QTest::newRow("x-utf-16le with big-endian mark")
            << QByteArray("x-utf-16le") << mark16be + encoded(QStringLiteral("a\nb"), C::Utf16LE)
            << QStringList { QStringLiteral(u"\uFFFEa"), QStringLiteral("b") } << 2;

    QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("ab\n\xD6\xD0\xCE\xC4\r\ncd")
                         << QStringList { QStringLiteral("ab"), QStringLiteral(u"中文"),
                                          QStringLiteral("cd") }
                         << 1;
    QTest::newRow("GBK, bytes of its own")
            << QByteArray("GBK") << QByteArray("\x80\xFF\n\x81\x30\x81\n\xA2\xE3")
            << QStringList { QStringLiteral(u"\u20AC\uF8F5"), QStringLiteral(u"\uFFFD0\uFFFD"),
                             QStringLiteral(u"\uE76C") }
            << 1;
    QTest::newRow("latin1") << QByteArray("latin1") << QByteArray("caf\xE9\n\xFF")
                            << QStringList { QStringLiteral(u"café"), QStringLiteral(u"ÿ") } << 1;

    const QStringList replaced { QStringLiteral(u"\uFFFD"), QStringLiteral(u"\uFFFDa") };
    QTest::newRow("UTF-32BE, units that are no characters")
            << QByteArray("UTF-32BE")
            << utf32({ 0xD6D0A2E3, '\n', 0xDC00, 'a' }, QSysInfo::BigEndian) << replaced << 4;
    QTest::newRow("UTF-32LE, units that are no characters")
            << QByteArray("UTF-32LE")
            << utf32({ 0x110000, '\n', 0xD83D, 'a' }, QSysInfo::LittleEndian) << replaced << 4;
    QTest::newRow("UCS-4 with big-endian mark, a unit that is no character")
            << QByteArray("UCS-4") << QByteArray("\0\0\xFE\xFF\xD6\xD0\xA2\xE3\0\0\0\n", 12)
            << QStringList { QStringLiteral(u"\uFFFD") } << 4;
}

// The tool reads in the encoding asked for, by any name its decoder knows.
void tst_LineReader::forcedEncodings()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);
    QFETCH(int, unitSize);

    if (!knownEncoding(encoding))
        QSKIP("The decoder does not know this name here");
    QVERIFY(LineReader::canRead(encoding));
    const QByteArrayView head = QByteArrayView(data).first(qMin<qsizetype>(4, data.size()));
    QCOMPARE(LineReader::prefaceOf(head, encoding).unitSize, unitSize);
    // Windows of a few bytes make blocks of a line or two.
    for (qsizetype window : { 1, 6, 64 }) {
        const ForcedRead read = readForced(data, encoding, window);
        QCOMPARE(read.lines, expected);
        QCOMPARE(read.counted, expected.size());
    }
}

// A name the tool accepts must be read in units that hold its line ends where they are looked
// for: the name of no encoding, or of one whose line feed is no 0x0A unit, is refused.
void tst_LineReader::refusesUnreadableEncodings()
{
    QVERIFY(!LineReader::canRead("no-such-code"));
    QVERIFY(!LineReader::canRead(QByteArray()));
    for (const char *name : { "IBM037", "IMAP-mailbox-name" })
        QVERIFY2(!LineReader::canRead(name), name);
}

void tst_LineReader::readsSequentialDevices_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("UTF-8") << QByteArray("a\r\nb\r\n\xE4\xBD\xA0")
                           << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral(u"你") };
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + QByteArray("a\0\r\0\n\0b\0", 8)
                               << QStringList { QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("GBK") << QByteArray("a\r\nb\r\n\xC4\xE3")
                         << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                          QStringLiteral(u"你") };
}

void tst_LineReader::readsSequentialDevices()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    if (QTest::currentDataTag() == QLatin1String("GBK")
        && LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");

    // A pipe cannot be read twice, yet the encoding may only be known at its end.
    ScriptedDevice device(data, true);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const std::optional<QStringList> lines = LineReader::readLines(device, nullptr, 4);
    QVERIFY(lines);
    QCOMPARE(*lines, expected);
}

void tst_LineReader::stopsBetweenChunks_data()
{
    QTest::addColumn<int>("stopAfterReads");
    QTest::addColumn<bool>("sequential");

    QTest::newRow("before the first read") << 0 << false;
    QTest::newRow("while counting") << 2 << false;
    QTest::newRow("while splitting") << 40 << false;
    QTest::newRow("while reading a pipe") << 3 << true;
}

void tst_LineReader::stopsBetweenChunks()
{
    QFETCH(int, stopAfterReads);
    QFETCH(bool, sequential);

    QByteArray data;
    for (int i = 0; i < 30; ++i)
        data += "13800000000\r\n";
    std::atomic_bool stop { false };
    ScriptedDevice device(data, sequential);
    device.stop = &stop;
    device.stopAfterReads = stopAfterReads;
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    QVERIFY(!LineReader::readLines(device, &stop, 16));
    // One chunk at most is read after the request.
    QCOMPARE_LE(device.reads, stopAfterReads + 1);
}

void tst_LineReader::reportsReadErrors_data()
{
    QTest::addColumn<int>("failAfterReads");
    QTest::addColumn<bool>("sequential");

    QTest::newRow("first read") << 0 << false;
    QTest::newRow("while counting") << 3 << false;
    QTest::newRow("while splitting") << 40 << false;
    QTest::newRow("pipe") << 2 << true;
}

void tst_LineReader::reportsReadErrors()
{
    QFETCH(int, failAfterReads);
    QFETCH(bool, sequential);

    QByteArray data;
    for (int i = 0; i < 30; ++i)
        data += "13800000000\r\n";
    ScriptedDevice device(data, sequential);
    device.failAfterReads = failAfterReads;
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // Some lines would have been read; handing them out would lose the rest unnoticed.
    QVERIFY(!LineReader::readLines(device, nullptr, 16));
    QCOMPARE(device.errorString(), QStringLiteral("medium removed"));
}

QTEST_GUILESS_MAIN(tst_LineReader)
void tst_LineReader::blocksEndAtLineEnds_data()
{
    QTest::addColumn<QByteArray>("encoding"); // empty: bytes
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("carried"); // bytes of the start read ahead
    QTest::addColumn<bool>("census"); // blocks may end after CR, LF or in a long line

    const QString lines = QStringLiteral("13812345678 张三\n").repeated(3000);
    QTest::newRow("bytes") << QByteArray() << lines << qsizetype(0) << false;
    QTest::newRow("bytes, a head of many lines read ahead")
            << QByteArray() << lines << qsizetype(30000) << false;
    QTest::newRow("bytes, read ahead in the middle of a line")
            << QByteArray() << lines << qsizetype(30005) << false;
    QTest::newRow("UTF-16LE, read ahead")
            << QByteArray("UTF-16LE") << lines << qsizetype(20000) << false;
    QTest::newRow("UTF-32BE") << QByteArray("UTF-32BE") << lines << qsizetype(0) << false;
    QTest::newRow("a line longer than many chunks")
            << QByteArray() << QString(50000, u'x') + u'\n' + lines.left(900) << qsizetype(100)
            << false;
    QTest::newRow("no final line end")
            << QByteArray() << lines + QStringLiteral("tail") << qsizetype(0) << false;
    QTest::newRow("census, a line longer than many chunks")
            << QByteArray() << QString(50000, u'x') + u'\n' + lines.left(900) << qsizetype(100)
            << true;
    QTest::newRow("census, a long line of Chinese with some spaces")
            << QByteArray() << QStringLiteral("张三李四王五赵六钱七孙八 ").repeated(3000) + u'\r'
            << qsizetype(0) << true;
}

// Every block but the last ends right after a line end and none grows far past a chunk unless a
// line does, whatever was read ahead; together they are the data. Census blocks may end inside
// a line, after an ASCII byte, and so never grow with one.
void tst_LineReader::blocksEndAtLineEnds()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QFETCH(qsizetype, carried);
    QFETCH(bool, census);

    LineReader::Format format;
    QByteArray data = text.toUtf8();
    if (!encoding.isEmpty()) {
        format = LineReader::prefaceOf({}, encoding);
        data = QStringEncoder(encoding.constData()).encode(text);
    }
    constexpr qint64 chunk = 4096;
    qsizetype at = carried;
    BlockSource source(
            [&](char *out, qint64 maxBytes) {
                const qint64 count = qMin<qint64>(maxBytes, data.size() - at);
                std::memcpy(out, data.constData() + at, size_t(count));
                at += count;
                return count;
            },
            chunk, format, census, data.left(carried));
    QByteArray joined;
    QByteArray block;
    bool atEnd = false;
    int count = 0;
    while (source.next(block, atEnd)) {
        QVERIFY(++count < 10000);
        const qsizetype lineEnd = BlockSource::lastLineEnd(
                block, 0, format.unitSize, BlockSource::isBigEndian(format), format.lineEnd);
        if (!atEnd && census)
            QVERIFY(uchar(block.back()) < 0x80);
        else if (!atEnd)
            QCOMPARE(lineEnd, block.size());
        // A block ends at the first line end after a chunk at the most.
        const qsizetype longest
                = text.contains(QString(50000, u'x')) && !census ? 60000 * 4 : 3 * chunk;
        QVERIFY2(block.size() <= longest, QByteArray::number(block.size()).constData());
        joined += block;
    }
    QVERIFY(!source.failed());
    QVERIFY(joined == data);
}

void tst_LineReader::censusOfPieces_data()
{
    QTest::addColumn<QByteArray>("data");

    const QByteArray utf8 = QStringLiteral(u"号码").toUtf8();
    const QByteArray gbk = gb18030(QStringLiteral(u"号码"));
    // Line ends and bytes above ASCII at every place in a group of sixteen bytes, lines of
    // every class that end in one group or span several, and empty ones.
    const QByteArray parts[] = { "1", "13800000000", utf8, gbk, "\n", "\r\n", "\r", "\xff" };
    QByteArray mixed;
    for (quint32 seed = 1; mixed.size() < 3000;) {
        seed = seed * 1103515245 + 12345;
        mixed += parts[(seed >> 16) % std::size(parts)];
    }
    QTest::newRow("mixed") << mixed;
    QTest::newRow("one line without an end") << utf8.repeated(40) + "13800000000";
    QTest::newRow("line ends only") << QByteArray("\r\n\n\r").repeated(20);
    QTest::newRow("UTF-8 cut short at the end") << mixed + utf8.left(2);
}

// The census of a block is the census of its pieces, cut after any ASCII byte: whichever of its
// bytes are looked at many at a time.
void tst_LineReader::censusOfPieces()
{
    QFETCH(QByteArray, data);

    using LineReader::Census;
    const LineReader::Format preface;
    const QByteArray whole = described(Census::of(data, preface, true));
    for (qsizetype cut = 1; cut < data.size(); ++cut) {
        if (uchar(data.at(cut - 1)) >= 0x80)
            continue;
        Census pieces = Census::of(QByteArrayView(data).first(cut), preface, false);
        pieces.append(Census::of(QByteArrayView(data).sliced(cut), preface, true));
        QCOMPARE(described(pieces), whole);
    }
}

void tst_LineReader::largeFileCensus_data()
{
    QTest::addColumn<QByteArray>("data");

    constexpr qsizetype mib = 1024 * 1024;
    const QByteArray gbk = gb18030(QStringLiteral(u"号码"));
    const QByteArray utf8 = QStringLiteral(u"号码").toUtf8();
    QByteArray mixed;
    for (int i = 0; mixed.size() < 20 * mib; ++i)
        mixed += (i % 7 == 0           ? gbk
                          : i % 3 == 0 ? utf8
                                       : QByteArray())
                + "13800000000" + (i % 5 == 0 ? "\r\n" : "\n");
    QTest::newRow("UTF-8, GBK and ASCII lines") << mixed;
    QByteArray crEnds = mixed;
    crEnds.replace('\n', QByteArray());
    QTest::newRow("CR line ends") << crEnds;
    // A region ends after an ASCII byte; none is near the first ones' ends here.
    QTest::newRow("no ASCII for megabytes")
            << mixed.left(7 * mib) + utf8.repeated(3 * mib) + mixed.left(10 * mib) + gbk;
    QTest::newRow("UTF-8 cut short at the end") << mixed + utf8.left(2);
}

// The census of a large file is taken in regions read apart: it is the census of its bytes.
void tst_LineReader::largeFileCensus()
{
    QFETCH(QByteArray, data);

    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(data), data.size());
    QVERIFY(file.flush());
    QVERIFY(file.seek(0));
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    const std::optional<LineReader::Scan> fromFile = LineReader::scan(file);
    const std::optional<LineReader::Scan> fromBuffer = LineReader::scan(buffer);
    QVERIFY(fromFile);
    QVERIFY(fromBuffer);
    QCOMPARE(fromFile->census.byteCount(), data.size());
    QCOMPARE(described(fromFile->census), described(fromBuffer->census));
    QCOMPARE(fromFile->format.decoding, fromBuffer->format.decoding);
    QCOMPARE(fromFile->format.lineEnd, fromBuffer->format.lineEnd);
}

// A large file is looked at in regions on several threads, and its list is made ready ahead of
// the lines: a stop request still ends the scan, and lines written after it still all arrive.
void tst_LineReader::largeFileStopsAndGrows()
{
    QByteArray data;
    for (int i = 0; data.size() < 12 * 1024 * 1024; ++i)
        data += QByteArray::number(13800000000LL + i) + "\n";
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(data), data.size());
    QVERIFY(file.flush());

    std::atomic_bool stop = true;
    QVERIFY(file.seek(0));
    QVERIFY(!LineReader::scan(file, &stop));

    QVERIFY(file.seek(0));
    const std::optional<LineReader::Scan> scan = LineReader::scan(file);
    QVERIFY(scan);
    const qint64 scanned = scan->lineCount();
    QByteArray more;
    for (int i = 0; i < 500000; ++i)
        more += "more " + QByteArray::number(i) + "\n";
    QVERIFY(file.seek(data.size()));
    QCOMPARE(file.write(more), more.size());
    QVERIFY(file.flush());
    const std::optional<QStringList> lines = LineReader::readLines(file, *scan);
    QVERIFY(lines);
    QCOMPARE(lines->size(), scanned + 500000);
    QCOMPARE(lines->at(0), QStringLiteral("13800000000"));
    QCOMPARE(lines->at(scanned - 1), QString::fromLatin1(data.sliced(data.size() - 12, 11)));
    QCOMPARE(lines->at(scanned), QStringLiteral("more 0"));
    QCOMPARE(lines->back(), QStringLiteral("more 499999"));
}

#include "tst_linereader.moc"
