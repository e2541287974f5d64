#include "common/lineprogress.h"
#include "common/taskpool.h"
#include "process/exportwriter.h"
#include "process/linewriter.h"
#include "support/testfiles.h"
#include "support/wine.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

Q_DECLARE_METATYPE(QStringConverter::Encoding)
Q_DECLARE_METATYPE(ExportResult::Status)

namespace {

// Records what a pass reports, and can ask it to stop once a value has been reached.
struct ProgressLog
{
    QList<int> maxima;
    QList<int> values;
    std::atomic_bool stop { false };
    int stopAt = -1;

    LineProgress progress()
    {
        return LineProgress([this](int value) { maxima << value; },
                            [this](int value) {
                                values << value;
                                if (stopAt >= 0 && value >= stopAt)
                                    stop = true;
                            },
                            &stop);
    }
};

QList<int> expectedValues(int count)
{
    QList<int> values;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0 || i == count - 1)
            values << i + 1;
    }
    return values;
}

// 13800000000, 13800000001, ...
QStringList numbers(int count)
{
    return numberedLines(count, QStringLiteral("13800%1"), 6);
}

} // namespace

class tst_ExportWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writesBytes_data();
    void writesBytes();
    void utf8AsQtWritesIt();
    void chineseCodePages_data();
    void chineseCodePages();
    void replacesLongerFile();
    void fallsBackAfterBlocksWereWritten_data();
    void fallsBackAfterBlocksWereWritten();
    void reportsProgress_data();
    void reportsProgress();
    void failsToOpen_data();
    void failsToOpen();
    void failsToWrite_data();
    void failsToWrite();
    void failsToWriteDevice();
    void refusesOtherThanRegularFiles_data();
    void refusesOtherThanRegularFiles();
    void readOnlyFolderKeepsTheFile();
    void keepsOwnerAndMode();
    void closedPipeFailsTheWrite_data();
    void closedPipeFailsTheWrite();
    void stopKeepsTheOldFile_data();
    void stopKeepsTheOldFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ExportWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ExportWriter::cleanup()
{
    TaskPool::setThreadLimit(-1);
}

void tst_ExportWriter::writesBytes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringConverter::Encoding>("encoding");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<ExportResult::Status>("status");

    const auto local = QStringConverter::System;
    const auto latin1 = QStringConverter::Latin1;
    const auto utf8 = QStringConverter::Utf8;
    const QByteArray utf8Bom("\xEF\xBB\xBF");
    const QByteArray replacement("\xEF\xBF\xBD");
    QTest::newRow("three entries")
            << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }
            << local << QByteArray("a\r\nb\r\nc\r\n") << ExportResult::Written;
    QTest::newRow("empty second entry")
            << QStringList { QStringLiteral("a"), QString(), QStringLiteral("c") } << local
            << QByteArray("a\r\n\r\nc\r\n") << ExportResult::Written;
    QTest::newRow("blanks, tabs and CR kept")
            << QStringList { QStringLiteral(" a "), QStringLiteral("\tb\r") } << local
            << QByteArray(" a \r\n\tb\r\r\n") << ExportResult::Written;
    QTest::newRow("one empty entry")
            << QStringList { QString() } << local << QByteArray("\r\n") << ExportResult::Written;
    QTest::newRow("no entries") << QStringList() << local << QByteArray() << ExportResult::Written;
    QTest::newRow("Latin-1 text") << QStringList { QStringLiteral(u"café") } << latin1
                                  << QByteArray("caf\xE9\r\n") << ExportResult::Written;
    QTest::newRow("Chinese in Latin-1")
            << QStringList { QStringLiteral("caf"), QStringLiteral(u"号码 café") } << latin1
            << utf8Bom + "caf\r\n" + QStringLiteral(u"号码 café\r\n").toUtf8()
            << ExportResult::WrittenAsUtf8;
    QTest::newRow("UTF-16 LE") << QStringList { QStringLiteral("a") } << QStringConverter::Utf16LE
                               << QByteArray("a\0\r\0\n\0", 6) << ExportResult::Written;
    // UTF-8 has no better way to write a lone surrogate than U+FFFD.
    QTest::newRow("lone surrogate in UTF-8")
            << QStringList { QStringLiteral("a") + QChar(0xD800) } << utf8
            << QByteArray("a\xEF\xBF\xBD\r\n") << ExportResult::Written;
    QTest::newRow("surrogate pair") << QStringList { QStringLiteral(u"\U0001F600") } << utf8
                                    << QByteArray("\xF0\x9F\x98\x80\r\n") << ExportResult::Written;
    QTest::newRow("surrogate halves on two lines")
            << QStringList { QStringLiteral("a") + QChar(0xD83D),
                             QChar(0xDE00) + QStringLiteral("b") }
            << utf8 << "a" + replacement + "\r\n" + replacement + "b\r\n"
            << ExportResult::Written;
    QTest::newRow("lone surrogate in Latin-1")
            << QStringList { QStringLiteral("a") + QChar(0xD800) } << latin1
            << utf8Bom + "a" + replacement + "\r\n"
            << ExportResult::WrittenAsUtf8;
}

void tst_ExportWriter::writesBytes()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringConverter::Encoding, encoding);
    QFETCH(QByteArray, expected);
    QFETCH(ExportResult::Status, status);

    const QString path = m_dir->filePath(QStringLiteral(u"号码处理_3.txt"));
    ProgressLog log;
    LineProgress progress = log.progress();
    const ExportResult result = exportLines(lines, path, progress, encoding);

    QCOMPARE(result.status, status);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(QFileInfo(path).size(), expected.size());
    // Nothing of the temporary file stays behind.
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral(u"号码处理_3.txt") });
}

// Random lines of ASCII runs of every length, characters at the edges of each UTF-8 length,
// surrogate pairs and lone halves: the bytes must be those of Qt's encoder (QString::toUtf8()
// writes a lone half as '?', the encoder as U+FFFD).
void tst_ExportWriter::utf8AsQtWritesIt()
{
    static const char16_t edges[]
            = { 0x00,   0x7F,   0x80,   0xFF,   0x100,  0x7FF,  0x800,  0x4E2D, 0x3000, 0x200D,
                0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF };
    QRandomGenerator random(20261222);
    QStringList lines;
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        QString line;
        const int pieces = random.bounded(6);
        for (int piece = 0; piece < pieces; ++piece) {
            if (random.bounded(2) == 0) {
                const int run = random.bounded(20);
                for (int k = 0; k < run; ++k)
                    line += QChar(char16_t(0x20 + random.bounded(0x5F)));
            } else {
                line += QChar(edges[random.bounded(int(std::size(edges)))]);
            }
        }
        lines << line;
        expected += QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                            .encode(line);
        expected += "\r\n";
    }
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));

    LineProgress progress;
    const ExportResult result = exportLines(lines, path, progress, QStringConverter::Utf8);

    QCOMPARE(result.status, ExportResult::Written);
    QVERIFY(readFile(path) == expected);
}

void tst_ExportWriter::chineseCodePages_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("expected"); // empty: the codec lacks a character

    const QString number = QStringLiteral(u"号码 13812345678");
    const QByteArray numberBytes("\xBA\xC5\xC2\xEB 13812345678\r\n");
    QTest::newRow("GB18030") << QByteArray("GB18030") << number << numberBytes;
    QTest::newRow("GBK") << QByteArray("GBK") << number << numberBytes;
    QTest::newRow("GB18030, outside the BMP")
            << QByteArray("GB18030") << QStringLiteral(u"\U0001F600")
            << QByteArray("\x94\x39\xFC\x36\r\n");
    QTest::newRow("GB18030, four bytes in the BMP")
            << QByteArray("GB18030") << QStringLiteral(u"\u00A0\u30FB")
            << QByteArray("\x81\x30\x84\x32\x81\x39\xA7\x39\r\n");
    QTest::newRow("GBK, punctuation and the euro")
            << QByteArray("GBK") << QStringLiteral(u"é€·—“”")
            << QByteArray("\xA8\xA6\x80\xA1\xA4\xA1\xAA\xA1\xB0\xA1\xB1\r\n");
    // No best fit either: a no-break space is not written as a space.
    QTest::newRow("GBK lacks it") << QByteArray("GBK") << QStringLiteral(u"a\u00A0") << QByteArray();
    QTest::newRow("GBK lacks the emoji")
            << QByteArray("GBK") << QStringLiteral(u"\U0001F600") << QByteArray();
    QTest::newRow("GB18030, lone surrogate")
            << QByteArray("GB18030") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
            << QByteArray();
}

// The codecs of Chinese locales give the same bytes everywhere, and see what they lack.
void tst_ExportWriter::chineseCodePages()
{
    QFETCH(QByteArray, codec);
    QFETCH(QString, line);
    QFETCH(QByteArray, expected);
#ifdef Q_OS_WIN
    if (codec == "GB18030" && !IsValidCodePage(54936) && runningUnderWine())
        QSKIP("Wine has no code page 54936, GB18030");
#endif

    LineWriter writer({ QStringConverter::System, true, LineWriter::AnyFile, codec });
    bool encodable = false;
    const QByteArray bytes = writer.encode({ line }, &encodable);

    QCOMPARE(encodable, !expected.isEmpty());
    QCOMPARE(bytes, expected);
}

void tst_ExportWriter::replacesLongerFile()
{
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(path, QByteArray(100000, 'x')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    LineProgress progress;
    const ExportResult result
            = exportLines({ QStringLiteral("a"), QStringLiteral("b") }, path, progress);

    QCOMPARE(result.status, ExportResult::Written);
    QCOMPARE(readFile(path), QByteArray("a\r\nb\r\n"));
#ifdef Q_OS_UNIX
    // Windows has no group to read the file.
    const auto ownerGroupOther = QFile::Permissions::fromInt(0x7077);
    QCOMPARE(QFile::permissions(path) & ownerGroupOther,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
#endif
}

void tst_ExportWriter::fallsBackAfterBlocksWereWritten_data()
{
    QTest::addColumn<QStringConverter::Encoding>("encoding");
    QTest::addColumn<QString>("unencodable");
    QTest::addColumn<QByteArray>("unencodableUtf8");

    QTest::newRow("Latin-1") << QStringConverter::Latin1 << QStringLiteral(u"你好")
                             << QStringLiteral(u"你好").toUtf8();
}

void tst_ExportWriter::fallsBackAfterBlocksWereWritten()
{
    QFETCH(QStringConverter::Encoding, encoding);
    QFETCH(QString, unencodable);
    QFETCH(QByteArray, unencodableUtf8);

    // Megabytes of numbers reach the file before the line that the encoding lacks turns up.
    QStringList lines = numbers(600000);
    lines << unencodable << QStringLiteral("13900000000");
    QByteArray expected("\xEF\xBB\xBF");
    for (int i = 0; i < 600000; ++i)
        expected += lines.at(i).toLatin1() + "\r\n";
    expected += unencodableUtf8 + "\r\n13900000000\r\n";
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));

    ProgressLog log;
    LineProgress progress = log.progress();
    const ExportResult result = exportLines(lines, path, progress, encoding);

    QCOMPARE(result.status, ExportResult::WrittenAsUtf8);
    QVERIFY(readFile(path) == expected);
    QCOMPARE(log.maxima, QList<int> { int(lines.size()) });
    QCOMPARE(log.values, expectedValues(int(lines.size())));
}

void tst_ExportWriter::reportsProgress_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("unencodableAt");

    for (int count : { 1, 100, 101, 250, 1234, 40000 })
        QTest::addRow("%d entries", count) << count << -1;
    QTest::newRow("250 entries, fallback at 150") << 250 << 150;
    QTest::newRow("250 entries, fallback at the last") << 250 << 249;
    QTest::newRow("101 entries, fallback at 100") << 101 << 100;
}

void tst_ExportWriter::reportsProgress()
{
    QFETCH(int, count);
    QFETCH(int, unencodableAt);

    QStringList lines = numbers(count);
    if (unencodableAt >= 0)
        lines[unencodableAt] = QStringLiteral(u"号码");
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));

    ProgressLog log;
    LineProgress progress = log.progress();
    const ExportResult result = exportLines(lines, path, progress, QStringConverter::Latin1);

    QCOMPARE(result.status,
             unencodableAt >= 0 ? ExportResult::WrittenAsUtf8 : ExportResult::Written);
    QCOMPARE(log.maxima, QList<int> { count });
    QCOMPARE(log.values, expectedValues(count));
    QCOMPARE(readFile(path).count("\r\n"), count);
}

void tst_ExportWriter::failsToOpen_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("needsPermissions");

    QTest::newRow("under a regular file") << QStringLiteral("file/out.txt") << false;
    QTest::newRow("missing folder") << QStringLiteral("missing/out.txt") << false;
    QTest::newRow("a folder") << QStringLiteral("folder") << false;
    QTest::newRow("read-only folder") << QStringLiteral("readonly/out.txt") << true;
    QTest::newRow("no name") << QString() << false;
}

void tst_ExportWriter::failsToOpen()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, needsPermissions);

    const QDir dir(m_dir->path());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "old"));
    QVERIFY(dir.mkdir(QStringLiteral("folder")));
    QVERIFY(dir.mkdir(QStringLiteral("readonly")));
    const QString readOnly = dir.filePath(QStringLiteral("readonly"));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    if (needsPermissions && writeFile(readOnly + QStringLiteral("/probe"), "x")) {
        QFile::remove(readOnly + QStringLiteral("/probe"));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("Permissions do not stop this user from writing");
    }
    const QStringList before = entries(m_dir->path());
    const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);

    ProgressLog log;
    LineProgress progress = log.progress();
    const ExportResult result = exportLines({ QStringLiteral("a") }, path, progress);

    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(result.status, ExportResult::Failed);
    QVERIFY(!result.errorString.isEmpty());
    QVERIFY(log.maxima.isEmpty());
    QVERIFY(log.values.isEmpty());
    QCOMPARE(entries(m_dir->path()), before);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("file"))), QByteArray("old"));
    QVERIFY(entries(readOnly).isEmpty());
}

void tst_ExportWriter::failsToWrite_data()
{
    QTest::addColumn<bool>("threads");

    QTest::newRow("writing thread") << true;
    QTest::newRow("no thread to be had") << false;
}

void tst_ExportWriter::failsToWrite()
{
    QFETCH(bool, threads);

#ifdef Q_OS_UNIX
    // A file size limit fails writes the way a full disk does, for root as well. SIGXFSZ keeps
    // its default, which ends the process unless the writing thread blocks it.
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(path, "old list\r\n"));
    const QStringList lines = numbers(500000);
    if (!threads)
        TaskPool::setThreadLimit(0);

    rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limit = previous;
    limit.rlim_cur = 1024 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LineProgress progress;
    const ExportResult result = exportLines(lines, path, progress);
    setrlimit(RLIMIT_FSIZE, &previous);

    QCOMPARE(result.status, ExportResult::Failed);
    // The reason is the system's, read before cancelling the save file could replace it.
    QCOMPARE(result.errorString, qt_error_string(EFBIG));
    QCOMPARE(readFile(path), QByteArray("old list\r\n"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("out.txt") });
#else
    QSKIP("Needs a file size limit");
#endif
}

void tst_ExportWriter::failsToWriteDevice()
{
    const QString path = QStringLiteral("/dev/full");
    if (!QFileInfo::exists(path))
        QSKIP("No /dev/full here");

    // Where devices are allowed, one is written to as it is: a new file must never take its
    // place, and the notice names the device's own error.
    LineWriter writer({ QStringConverter::Utf8, true, LineWriter::AnyFile });
    QVERIFY(writer.open(path));
    writer.write(numbers(1000));

    QVERIFY(!writer.commit());
    QCOMPARE(writer.errorString(), qt_error_string(ENOSPC));
    QVERIFY(!QFileInfo(path).isFile());
}

void tst_ExportWriter::refusesOtherThanRegularFiles_data()
{
    QTest::addColumn<QString>("path"); // "<dir>" stands for the test's folder

#ifdef Q_OS_WIN
    QTest::newRow("device") << "NUL";
    QTest::newRow("console") << "CON";
    QTest::newRow("pipe") << "\\\\.\\pipe\\vrxnum-none";
#else
    QTest::newRow("FIFO") << "<dir>/fifo";
    QTest::newRow("device") << "/dev/null";
#endif
    QTest::newRow("folder") << "<dir>/folder";
}

void tst_ExportWriter::refusesOtherThanRegularFiles()
{
    QFETCH(QString, path);

    path.replace(QLatin1String("<dir>"), m_dir->path());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QStringList made { QStringLiteral("folder") };
#ifdef Q_OS_UNIX
    QCOMPARE(mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    made.prepend(QStringLiteral("fifo"));
    if (!QFileInfo::exists(path))
        QSKIP("No such file here");
#endif

    // Opening a FIFO without a reader would block for ever.
    LineProgress progress;
    const ExportResult result = exportLines({ QStringLiteral("a") }, path, progress);

    QCOMPARE(result.status, ExportResult::Failed);
    QCOMPARE(result.errorString,
             QStringLiteral("“%1”不是普通文件").arg(QDir::toNativeSeparators(path)));
    QCOMPARE(entries(m_dir->path()), made);
}

// With the direct-write fallback, a folder that refuses new files had the old file truncated
// and written in place, and a failure then left half a list.
void tst_ExportWriter::readOnlyFolderKeepsTheFile()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("Folder permissions do not bind root; test.sh runs this as another user");
    const QString folder = m_dir->filePath(QStringLiteral("readonly"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("readonly")));
    const QString path = folder + QStringLiteral("/list.txt");
    const QByteArray old(108000, 'x');
    QVERIFY(writeFile(path, old));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    // The file is replaced where a link to it leads: the folder named is that one.
    const QString link = m_dir->filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(path, link));

    LineProgress progress;
    const ExportResult result = exportLines(numbers(100000), path, progress);
    const ExportResult throughLink = exportLines(numbers(10), link, progress);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    for (const ExportResult &failed : { result, throughLink }) {
        QCOMPARE(failed.status, ExportResult::Failed);
        QVERIFY2(failed.errorString.startsWith(
                         QStringLiteral("无法在文件夹“%1”中创建文件").arg(folder)),
                 qPrintable(failed.errorString));
    }
    QVERIFY(readFile(path) == old);
    QCOMPARE(entries(folder), QStringList { QStringLiteral("list.txt") });
#else
    QSKIP("Needs POSIX permissions");
#endif
}

// The new file takes the old one's owner, group and mode: replaced by root, a user's list must
// stay the user's.
void tst_ExportWriter::keepsOwnerAndMode()
{
#ifdef Q_OS_UNIX
    const QString path = m_dir->filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFile(path, "old list\r\n"));
    uid_t owner = geteuid();
    gid_t group = getegid();
    if (owner == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody)
            QSKIP("No user nobody to give the file to");
        owner = nobody->pw_uid;
        group = nobody->pw_gid;
    } else {
        // Another group of the user's, where there is one, shows that the group is set too.
        gid_t groups[64];
        const int count = getgroups(64, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] != group) {
                group = groups[i];
                break;
            }
        }
    }
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);

    LineProgress progress;
    QCOMPARE(exportLines(numbers(3), path, progress).status, ExportResult::Written);

    struct stat replaced;
    QCOMPARE(::stat(name.constData(), &replaced), 0);
    QCOMPARE(replaced.st_uid, owner);
    QCOMPARE(replaced.st_gid, group);
    QCOMPARE(replaced.st_mode & 07777, mode_t(0640));
    QCOMPARE(readFile(path), utf8Lines(numbers(3)));
#else
    QSKIP("Needs POSIX owners");
#endif
}

void tst_ExportWriter::closedPipeFailsTheWrite_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<bool>("threads");

    QTest::newRow("device") << false << true;
    QTest::newRow("path to the pipe") << true << true;
    QTest::newRow("device, no thread to be had") << false << false;
}

// A reader that went away must fail the write, not end the host with SIGPIPE.
void tst_ExportWriter::closedPipeFailsTheWrite()
{
    QFETCH(bool, byName);
    QFETCH(bool, threads);

#ifdef Q_OS_UNIX
    if (!threads)
        TaskPool::setThreadLimit(0);
    int ends[2];
    QCOMPARE(pipe(ends), 0);
    ::close(ends[0]);
    QFile pipeFile;
    LineWriter writer({ QStringConverter::Utf8, true, LineWriter::AnyFile });
    if (byName) {
        QVERIFY(writer.open(QStringLiteral("/proc/self/fd/%1").arg(ends[1])));
    } else {
        QVERIFY(pipeFile.open(ends[1], QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(writer.open(&pipeFile));
    }
    writer.write(numbers(200000));

    QVERIFY(!writer.commit());
    QCOMPARE(writer.errorString(), qt_error_string(EPIPE));
    pipeFile.close();
    ::close(ends[1]);
#else
    QSKIP("Needs pipes");
#endif
}

void tst_ExportWriter::stopKeepsTheOldFile_data()
{
    QTest::addColumn<int>("count");

    QTest::newRow("short list") << 1000;
    // Encoded in chunks on several threads at once.
    QTest::newRow("long list") << 300000;
}

void tst_ExportWriter::stopKeepsTheOldFile()
{
    QFETCH(int, count);

    const QString path = m_dir->filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(path, "old list\r\n"));

    ProgressLog log;
    log.stopAt = 201;
    LineProgress progress = log.progress();
    const ExportResult result = exportLines(numbers(count), path, progress);

    QCOMPARE(result.status, ExportResult::Stopped);
    QCOMPARE(log.values, (QList<int> { 1, 101, 201 }));
    QCOMPARE(readFile(path), QByteArray("old list\r\n"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("out.txt") });
}

QTEST_GUILESS_MAIN(tst_ExportWriter)
#include "tst_exportwriter.moc"
