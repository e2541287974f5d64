#include "files/filekind.h"

#include <QStringEncoder>
#include <QTest>

Q_DECLARE_METATYPE(FileKind::Kind)

// Files that are not text are told by their first bytes; text in any of the encodings the
// reader takes stays text, NUL bytes of UTF-16 and UTF-32 included.
class tst_FileKind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kinds_data();
    void kinds();
};

namespace {

QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

} // namespace

void tst_FileKind::kinds_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<FileKind::Kind>("kind");

    const QString list = QStringLiteral("张三 13812345678\r\n李四 13912345678\r\n");
    QTest::newRow("empty") << QByteArray() << FileKind::Text;
    QTest::newRow("UTF-8") << list.toUtf8() << FileKind::Text;
    QTest::newRow("GB18030") << encoded("GB18030", list) << FileKind::Text;
    QTest::newRow("UTF-16LE without a mark") << encoded("UTF-16LE", list) << FileKind::Text;
    QTest::newRow("UTF-16BE without a mark") << encoded("UTF-16BE", list) << FileKind::Text;
    QTest::newRow("UTF-32LE without a mark") << encoded("UTF-32LE", list) << FileKind::Text;
    QTest::newRow("UTF-32BE without a mark") << encoded("UTF-32BE", list) << FileKind::Text;
    QTest::newRow("UTF-16LE with a mark")
            << QByteArray("\xFF\xFE") + encoded("UTF-16LE", list) << FileKind::Text;
    QTest::newRow("UTF-32BE with a mark")
            << QByteArray("\0\0\xFE\xFF", 4) + encoded("UTF-32BE", list) << FileKind::Text;
    // Words that only look like a magic number at the start of a line.
    QTest::newRow("text starting MZ") << QByteArray("MZ 13812345678\n") << FileKind::Text;
    QTest::newRow("text starting PK") << QByteArray("PK 13812345678\n") << FileKind::Text;

    QTest::newRow("xlsx") << QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14) << FileKind::Zip;
    QTest::newRow("empty zip") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')
                               << FileKind::Zip;
    QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12)
                         << FileKind::OfficeLegacy;
    QTest::newRow("pdf") << QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") << FileKind::Pdf;
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << FileKind::Image;
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << FileKind::Image;
    QTest::newRow("gif") << QByteArray("GIF89a\x01\0\x01\0", 10) << FileKind::Image;
    QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << FileKind::Image;
    QTest::newRow("gzip") << QByteArray("\x1F\x8B\x08\0\0\0\0\0", 8) << FileKind::Archive;
    QTest::newRow("7z") << QByteArray("7z\xBC\xAF\x27\x1C\0\x04", 8) << FileKind::Archive;
    QTest::newRow("elf") << QByteArray("\x7F"
                                       "ELF\x02\x01\x01\0",
                                       8)
                         << FileKind::Executable;
    QTest::newRow("exe") << QByteArray("MZ\x90\0\x03\0\0\0", 8) << FileKind::Executable;
    QTest::newRow("NULs on both sides") << QByteArray("1380\0\0\0x\0y\n", 11) << FileKind::Binary;
}

void tst_FileKind::kinds()
{
    QFETCH(QByteArray, head);
    QFETCH(FileKind::Kind, kind);
    QCOMPARE(FileKind::of(head), kind);
}

QTEST_APPLESS_MAIN(tst_FileKind)
#include "tst_filekind.moc"
