#include "tooloption.h"

#include "common/lineprogress.h"
#include "files/linereader.h"
#include "process/numberingplan.h"
#include "process/operations.h"
#include "support/testfiles.h"
#include "support/testlocales.h"
#include "support/wine.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <csignal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <dirent.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

struct Result
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

#ifdef Q_OS_WIN
// What the tool writes into a pipe, as UTF-8: only a Chinese ANSI code page is written as such.
QByteArray fromOutputCodePage(const QByteArray &bytes)
{
    if (bytes.isEmpty() || (GetACP() != 936 && GetACP() != 54936))
        return bytes;
    const int size
            = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), text.data(), size);
    return QString::fromStdWString(text).toUtf8();
}
#endif

// In a locale whose code page is neither UTF-8 nor Chinese (Windows' 1252 among them), the lines
// that are no UTF-8 are read in that code page, where most bytes are characters.
bool gb18030Fallback()
{
    return LineReader::fallbackEncodingName() == "GB18030";
}

// Whether the fallback encoding decides how the bytes read: no byte-order mark, and no UTF-8.
bool readInFallback(QByteArrayView bytes)
{
    for (const char *mark : { "\xef\xbb\xbf", "\xff\xfe", "\xfe\xff" }) {
        if (bytes.startsWith(mark))
            return false;
    }
    return !bytes.startsWith(QByteArrayView("\0\0\xfe\xff", 4)) && !LineReader::isUtf8(bytes, true);
}

Result runProgram(const QString &program, const QStringList &arguments, const QByteArray &input,
                  QProcess *configured)
{
    QProcess localProcess;
    QProcess &process = configured ? *configured : localProcess;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    Result result;
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
#ifdef Q_OS_WIN
    // A pipe may get a Chinese ANSI code page: the checks are written for UTF-8.
    if (program == QStringLiteral(VRXNUM_EXECUTABLE)) {
        result.out = fromOutputCodePage(result.out);
        result.err = fromOutputCodePage(result.err);
    }
#endif
    return result;
}

// Runs the tool with the arguments, standard input from 'input'.
Result runTool(const QStringList &arguments, const QByteArray &input = QByteArray(),
               QProcess *configured = nullptr)
{
    return runProgram(QStringLiteral(VRXNUM_EXECUTABLE), arguments, input, configured);
}

// The same with arguments that are bytes: QProcess would pass them as UTF-8, so the shell's
// printf makes them. The x keeps a final line feed from the command substitution.
Result runToolWithBytes(const QList<QByteArray> &arguments, QProcess *configured = nullptr)
{
    QString script = QStringLiteral("tool=$0; set --;");
    for (const QByteArray &argument : arguments) {
        QString octal;
        for (char byte : argument)
            octal += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        script += QStringLiteral(" a=$(printf '%1x'); set -- \"$@\" \"${a%x}\";").arg(octal);
    }
    script += QStringLiteral(" exec \"$tool\" \"$@\"");
    return runProgram(QStringLiteral("/bin/sh"),
                      { QStringLiteral("-c"), script, QStringLiteral(VRXNUM_EXECUTABLE) },
                      QByteArray(), configured);
}

using Files = QList<QPair<QByteArray, QByteArray>>;

// Whether the process's main thread waits in one of the system calls.
bool waitsIn(qint64 pid, const QList<long> &calls)
{
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    const long call = file.readAll().split(' ').value(0).trimmed().toLong(&isNumber);
    return isNumber && calls.contains(call);
}

// Reads the process's standard output into 'read' until enough(read) holds; false when it did
// not within a generous time, or the process ended first.
template <typename Enough>
bool readUntil(QProcess &process, QByteArray &read, Enough enough)
{
    const QDeadlineTimer deadline(60000);
    while (!enough(read)) {
        if (!process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            return false;
        read += process.readAllStandardOutput();
    }
    return true;
}

// Lines of every kind the steps care about, enough of them to span many blocks of the tool.
QByteArray mixedInput(int lineCount)
{
    const QStringList pattern = {
        QStringLiteral("13812345678"),
        QStringLiteral("张三 13912345678, 李四 15012345678"),
        QString(),
        QStringLiteral("  blanks around  "),
        QStringLiteral("mail: zhang.san@example.com; wang@163.com."),
        QStringLiteral("see http://www.example.cn/产品?id=1, ftp://x"),
        QStringLiteral("13812345678"),
        QStringLiteral("8613812345678901"),
        QStringLiteral("x-y-z"),
        QStringLiteral("张三 +86 138 1234 5678、(139)8765-4321 2026-12-23"),
    };
    QRandomGenerator random(7);
    QByteArray data;
    for (int i = 0; i < lineCount; ++i) {
        QString line = pattern.at(i % pattern.size());
        if (i % 5 == 0)
            line += QString::number(random.bounded(1000));
        data += line.toUtf8() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    return data;
}

// One line of about 'bytes' bytes: the mixed lines joined by 'separator', in UTF-8.
QByteArray longLine(qsizetype bytes, const QByteArray &separator = " ")
{
    static const QList<QByteArray> pieces = mixedInput(10).split('\n');
    QByteArray line;
    for (int i = 0; line.size() < bytes; ++i)
        line += pieces.at(i % pieces.size()).trimmed() + separator;
    return line;
}

struct Expected
{
    QStringList lines;
    qsizetype count = 0;
};

using StepList = QList<Operation>;

// The same steps through the engine's functions, on the lines the import reads; --dedup as a
// plain set would do it.
QStringList throughEngine(const QByteArray &input, const StepList &steps)
{
    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    QStringList lines = LineReader::readLines(buffer).value_or(QStringList());
    for (const Operation &step : steps) {
        if (step.kind == Operation::Dedup) {
            QSet<QString> seen;
            QStringList kept;
            for (const QString &line : std::as_const(lines)) {
                if (!seen.contains(line)) {
                    seen.insert(line);
                    kept.append(line);
                }
            }
            lines = kept;
            continue;
        }
        LineProgress progress;
        lines = *Operations::run(step, lines, progress);
    }
    return lines;
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stepsMatchEngine_data();
    void stepsMatchEngine();
    void longLinesMatchEngine_data();
    void longLinesMatchEngine();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void optionsDocumented();
    void argumentsAsUsual_data();
    void argumentsAsUsual();
    void hintOnTerminalInput();
    void terminalInput_data();
    void terminalInput();
    void inputs_data();
    void inputs();
    void pausedPipe_data();
    void pausedPipe();
    void countAndDedup();
    void countsAsDecoded_data();
    void countsAsDecoded();
    void countsLargeFile_data();
    void countsLargeFile();
    void severalInputs_data();
    void severalInputs();
    void missingAmongInputs_data();
    void missingAmongInputs();
    void notTextAmongInputs_data();
    void notTextAmongInputs();
    void listedLines_data();
    void listedLines();
    void listFileFails_data();
    void listFileFails();
    void gbkThatPassesForUtf8_data();
    void gbkThatPassesForUtf8();
    void readErrors();
    void undecodableInput_data();
    void undecodableInput();
    void fileNamesAreBytes_data();
    void fileNamesAreBytes();
    void namesInMessages_data();
    void namesInMessages();
    void outputFileKeptOnFailure();
    void outputWithoutProc();
    void noThreadsToBeHad();
    void interruptKeepsOutputFile_data();
    void interruptKeepsOutputFile();
    void outOfMemory_data();
    void outOfMemory();
    void writeErrorOnStandardOutput();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void closedPipe_data();
    void closedPipe();
    void progressOnTerminal_data();
    void progressOnTerminal();
    void messagesInLanguage_data();
    void messagesInLanguage();
    void localCodePage_data();
    void localCodePage();
    void parallelPipe_data();
    void parallelPipe();
    void needsNoGui();
    void numberingPlanSteps_data();
    void numberingPlanSteps();
    void stats_data();
    void stats();
    void numberingPlanNamed();

private:
    QTemporaryDir m_dir;
};

void tst_Cli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(VRXNUM_EXECUTABLE)));
}

void tst_Cli::stepsMatchEngine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<StepList>("steps");
    QTest::addColumn<bool>("crlf");

    const auto op = [](Operation::Kind kind, const QString &text = QString(),
                       const QString &replacement = QString(), qint64 count = 0) {
        return Operation { kind, text, replacement, count };
    };
    const Operation dedup = op(Operation::Dedup);
    QTest::newRow("no step") << QStringList() << StepList() << false;
    QTest::newRow("extract-num") << QStringList { QStringLiteral("--extract-num") }
                                 << StepList { op(Operation::ExtractNum) } << false;
    QTest::newRow("extract-email") << QStringList { QStringLiteral("--extract-email") }
                                   << StepList { op(Operation::ExtractEmail) } << false;
    QTest::newRow("no step, crlf")
            << QStringList { QStringLiteral("--crlf") } << StepList() << true;
    QTest::newRow("extract-url, --lf as before")
            << QStringList { QStringLiteral("--extract-url"), QStringLiteral("--lf") }
            << StepList { op(Operation::ExtractUrl) } << false;
    QTest::newRow("prefix, suffix")
            << QStringList { QStringLiteral("--add-prefix"), QStringLiteral("86"),
                             QStringLiteral("--add-suffix=,ok") }
            << StepList { op(Operation::AddPrefix, QStringLiteral("86")),
                          op(Operation::AddSuffix, QStringLiteral(",ok")) }
            << false;
    QTest::newRow("remove prefix and suffix, 0 changes nothing")
            << QStringList { QStringLiteral("--remove-prefix"), QStringLiteral("3"),
                             QStringLiteral("--remove-suffix"), QStringLiteral("0"),
                             QStringLiteral("--remove-suffix"), QStringLiteral("2") }
            << StepList { op(Operation::RemovePrefix, {}, {}, 3),
                          op(Operation::RemoveSuffix, {}, {}, 0),
                          op(Operation::RemoveSuffix, {}, {}, 2) }
            << false;
    QTest::newRow("remove more than any line holds")
            << QStringList { QStringLiteral("--remove-prefix"), QStringLiteral("99999999999999") }
            << StepList { op(Operation::RemovePrefix, {}, {}, 99999999999999) } << false;
    QTest::newRow("replace with dash and empty values, twice")
            << QStringList { QStringLiteral("--replace"), QStringLiteral("-"), QString(),
                             QStringLiteral("--replace=1"), QStringLiteral("--x--") }
            << StepList { op(Operation::Replace, QStringLiteral("-"), QString()),
                          op(Operation::Replace, QStringLiteral("1"), QStringLiteral("--x--")) }
            << false;
    // Lines twice as long and more: a block's output takes several buffers, and the blocks in
    // flight are fewer.
    QTest::newRow("replace that makes every line longer, across blocks and their slices")
            << QStringList { QStringLiteral("--replace"), QStringLiteral("1"),
                             QStringLiteral("0123456789abcdef") }
            << StepList { op(Operation::Replace, QStringLiteral("1"),
                             QStringLiteral("0123456789abcdef")) }
            << false;
    QTest::newRow("replace by a line break, then dedup")
            << QStringList { QStringLiteral("--replace"), QStringLiteral(","), QStringLiteral("\n"),
                             QStringLiteral("--dedup") }
            << StepList { op(Operation::Replace, QStringLiteral(","), QStringLiteral("\n")), dedup }
            << false;
    QTest::newRow("prefix with a line break, crlf")
            << QStringList { QStringLiteral("--add-prefix"), QStringLiteral("a\nb"),
                             QStringLiteral("--crlf") }
            << StepList { op(Operation::AddPrefix, QStringLiteral("a\nb")) } << true;
    QTest::newRow("order matters: blank removal after the prefix keeps nothing out")
            << QStringList { QStringLiteral("--add-prefix"), QStringLiteral("p"),
                             QStringLiteral("--remove-blank") }
            << StepList { op(Operation::AddPrefix, QStringLiteral("p")),
                          op(Operation::RemoveBlank) }
            << false;
    QTest::newRow("extract, dedup, prefix")
            << QStringList { QStringLiteral("--extract-num"), QStringLiteral("--dedup"),
                             QStringLiteral("--add-prefix"), QStringLiteral("86") }
            << StepList { op(Operation::ExtractNum), dedup,
                          op(Operation::AddPrefix, QStringLiteral("86")) }
            << false;
    QTest::newRow("normalize, extract, dedup")
            << QStringList { QStringLiteral("--normalize-num"), QStringLiteral("--extract-num"),
                             QStringLiteral("--dedup") }
            << StepList { op(Operation::NormalizeNum), op(Operation::ExtractNum), dedup } << false;
    QTest::newRow("dedup twice around an edit")
            << QStringList { QStringLiteral("--dedup"), QStringLiteral("--remove-suffix"),
                             QStringLiteral("3"), QStringLiteral("--dedup"),
                             QStringLiteral("--crlf") }
            << StepList { dedup, op(Operation::RemoveSuffix, {}, {}, 3), dedup } << true;
}

void tst_Cli::stepsMatchEngine()
{
    QFETCH(QStringList, arguments);
    QFETCH(StepList, steps);
    QFETCH(bool, crlf);

    // Long enough for many blocks, so that their order and their seams are tested too.
    static const QByteArray input = mixedInput(150000);
    const QString inputFile = m_dir.filePath(QStringLiteral("mixed.txt"));
    QVERIFY(writeFile(inputFile, input));

    const QStringList expected = throughEngine(input, steps);
    const QByteArray expectedBytes = utf8Lines(expected, crlf ? "\r\n" : "\n");

    const Result fromFile = runTool(QStringList(arguments) << inputFile);
    QCOMPARE(fromFile.err, QByteArray());
    QCOMPARE(fromFile.exitCode, 0);
    QCOMPARE(fromFile.out.size(), expectedBytes.size());
    QVERIFY(fromFile.out == expectedBytes);

    const Result fromPipe = runTool(QStringList(arguments) << QStringLiteral("-"), input);
    QCOMPARE(fromPipe.exitCode, 0);
    QVERIFY(fromPipe.out == expectedBytes);

    // What wc -l would say of the output, a line break that a step put in a line included.
    const QByteArray lineCount = QByteArray::number(fromFile.out.count('\n')) + '\n';
    const Result counted
            = runTool(QStringList(arguments) << QStringLiteral("--count") << inputFile);
    QCOMPARE(counted.exitCode, 0);
    QCOMPARE(counted.out, lineCount);
    const Result countedFromPipe
            = runTool(QStringList(arguments) << QStringLiteral("--count"), input);
    QCOMPARE(countedFromPipe.out, lineCount);
}

void tst_Cli::longLinesMatchEngine_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("undecodableLines");

    constexpr qsizetype mib = 1024 * 1024;
    const QByteArray shortLines = mixedInput(200);
    const QByteArray line = longLine(3 * mib + 12345);
    const QByteArray gbk = gb18030(QString::fromUtf8(line));
    const QString num = QStringLiteral("--extract-num");
    QTest::newRow("numbers, among short lines")
            << num << shortLines + line + '\n' + shortLines + line + "\n"
            << 0;
    QTest::newRow("e-mail addresses, CR LF")
            << QStringLiteral("--extract-email") << line + "\r\n" + shortLines + line + "\r\n"
            << 0;
    QTest::newRow("URLs, last line without an end")
            << QStringLiteral("--extract-url") << shortLines + line << 0;
    QTest::newRow("a GBK line among UTF-8 ones")
            << num << shortLines + gbk + '\n' + shortLines << 0;
    QTest::newRow("one bad byte makes the whole line GB18030, told once")
            << QStringLiteral("--extract-url")
            << shortLines + line + "\xff" + line + "\xff\n" + line + '\n'
            << 1;
    QTest::newRow("UTF-8 cut short at the end of the input")
            << num << shortLines + line + "\xe5\xbc" << 1;
    QTest::newRow("CR line ends") << num << line + '\r' + line + '\r' + line << 0;
    QTest::newRow("nothing to cut after") << num << longLine(2 * mib, "x") + "\n" + shortLines << 0;
    QTest::newRow("numbers, then dedup")
            << num + QStringLiteral(" --dedup") << line + '\n' + line + "\n"
            << 0;
    // Pieces whose output is far larger than they are, few of them in flight at a time.
    QTest::newRow("replacement that grows a line, across its pieces")
            << QStringLiteral("--replace x 0123456789abcdef0123456789abcdef")
            << shortLines + longLine(3 * mib, "x") + '\n' + shortLines << 0;
    // The block grows to hold the line whole, alone in flight.
    QTest::newRow("a line longer than a block, which the prefix keeps whole")
            << QStringLiteral("--add-prefix 86") << shortLines + line + '\n' + shortLines << 0;
}

// A line longer than the pieces the tool works on gives what the whole line gives.
void tst_Cli::longLinesMatchEngine()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, input);
    QFETCH(int, undecodableLines);

    if (input.contains('\xff') && !gb18030Fallback())
        QSKIP("GB18030 is not the fallback encoding here, and 0xFF may be a character in it");
    const QStringList arguments = step.split(u' ');
    StepList steps;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--replace") {
            steps.append(
                    Operation { Operation::Replace, arguments.at(i + 1), arguments.at(i + 2) });
            i += 2;
        } else if (argument == u"--add-prefix") {
            steps.append(Operation { Operation::AddPrefix, arguments.at(++i) });
        } else {
            steps.append(Operation { argument == u"--dedup"                 ? Operation::Dedup
                                             : argument == u"--extract-num" ? Operation::ExtractNum
                                             : argument == u"--extract-email"
                                             ? Operation::ExtractEmail
                                             : Operation::ExtractUrl });
        }
    }
    const QStringList expected = throughEngine(input, steps);
    QVERIFY(!expected.isEmpty());
    const QByteArray expectedBytes = utf8Lines(expected, "\n");
    const QString inputFile = m_dir.filePath(QStringLiteral("long.txt"));
    QVERIFY(writeFile(inputFile, input));

    const QByteArray warning = undecodableLines == 0
            ? QByteArray()
            : QByteArray::number(undecodableLines) + " lines held bytes that are not valid";
    for (const bool fromPipe : { false, true }) {
        const Result result = fromPipe
                ? runTool(QStringList(arguments) << QStringLiteral("-"), input)
                : runTool(QStringList(arguments) << inputFile);
        QCOMPARE(result.exitCode, 0);
        if (warning.isEmpty())
            QCOMPARE(result.err, QByteArray());
        else
            QVERIFY2(result.err.contains(warning), result.err.constData());
        QCOMPARE(result.out.size(), expectedBytes.size());
        QVERIFY(result.out == expectedBytes);
    }
}

void tst_Cli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList { QStringLiteral("--extract-phone") }
                                    << QStringLiteral("Unknown option 'extract-phone'.");
    QTest::newRow("missing value") << QStringList { QStringLiteral("--add-prefix") }
                                   << QStringLiteral("Missing value after '--add-prefix'.");
    QTest::newRow("replace without AFTER")
            << QStringList { QStringLiteral("--replace"), QStringLiteral("a") }
            << QStringLiteral("it takes two values");
    QTest::newRow("replace= without AFTER") << QStringList { QStringLiteral("--replace=a") }
                                            << QStringLiteral("it takes two values");
    QTest::newRow("option without a value given one")
            << QStringList { QStringLiteral("--lf=yes") }
            << QStringLiteral("Unexpected value after '--lf'.");
    for (const char *number : { "-1", "x", "1.5", "", "+2", " 3" }) {
        QTest::addRow("remove-prefix '%s'", number)
                << QStringList { QStringLiteral("--remove-prefix"), QString::fromLatin1(number) }
                << QStringLiteral("Invalid number '%1' for '--remove-prefix'")
                           .arg(QString::fromLatin1(number));
    }
    QTest::newRow("remove-suffix") << QStringList { QStringLiteral("--remove-suffix=n") }
                                   << QStringLiteral("Invalid number 'n' for '--remove-suffix'");
    QTest::newRow("unknown encoding")
            << QStringList { QStringLiteral("--encoding"), QStringLiteral("no-such-code") }
            << QStringLiteral("Unknown encoding 'no-such-code'.");
    // Its line feed is no 0x0A byte: read byte by byte, the lines would be made up.
    QTest::newRow("EBCDIC encoding") << QStringList { QStringLiteral("--encoding=IBM037") }
                                     << QStringLiteral("Unknown encoding 'IBM037'.");
    QTest::newRow("help-all is not offered") << QStringList { QStringLiteral("--help-all") }
                                             << QStringLiteral("Unknown option 'help-all'.");
    QTest::newRow("single-dash long option")
            << QStringList { QStringLiteral("-replace"), QStringLiteral("a"), QStringLiteral("b") }
            << QStringLiteral("Unknown option '-replace'.");
    QTest::newRow("unknown letter among short options")
            << QStringList { QStringLiteral("-qx") } << QStringLiteral("Unknown option '-qx'.");
    QTest::newRow("empty output name") << QStringList { QStringLiteral("-o"), QString() }
                                       << QStringLiteral("The output file name is empty.");
    QTest::newRow("65 steps") << (QStringList(64, QStringLiteral("--dedup"))
                                  << QStringLiteral("--remove-blank"))
                              << QStringLiteral("At most 64 steps may be given, not 65.");
}

void tst_Cli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const Result result = runTool(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith("vrxnum: "), result.err.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    QVERIFY(result.err.contains("Try 'vrxnum --help'"));
}

void tst_Cli::helpAndVersion()
{
    const Result help = runTool({ QStringLiteral("--help") });
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: vrxnum [STEP...] [OPTION...] [INPUT...]"));
    for (const char *option :
         { "--extract-num", "--extract-email", "--extract-url", "--add-prefix <TEXT>",
           "--add-suffix <TEXT>", "--remove-prefix <N>", "--remove-suffix <N>", "--remove-blank",
           "--replace <BEFORE> <AFTER>", "--dedup", "--count", "--output <FILE>",
           "--encoding <NAME>", "--crlf", "--lf", "--quiet", "--version", "16 MiB" }) {
        QVERIFY2(help.out.contains(option), option);
    }

    const Result version = runTool({ QStringLiteral("--version") });
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("vrxnum "));
}

// The option names in a piece of text, as -o and --output are written.
QStringList optionNames(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z][\\w-]*)"));
    QStringList names;
    for (auto match = option.globalMatch(text); match.hasNext();)
        names << match.next().captured(1);
    names.sort();
    names.removeDuplicates();
    return names;
}

// How the option's names and values are written, as words: "-o --output FILE".
QString synopsis(const ToolOption &option)
{
    QStringList words;
    for (const QString &name : option.names())
        words << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    for (const char *value : { option.valueName, option.secondValueName }) {
        if (value)
            words << QLatin1String(value);
    }
    return words.join(u' ');
}

// The same words from a line of --help ("-o, --output <FILE>") or of the manual page
// (".BR \-o ", " \-\-output " \fIFILE\fR").
QString synopsisIn(QString line)
{
    static const QRegularExpression markup(QStringLiteral("^\\.[A-Z]+ |\\\\f[BIR]|[,<>\"]"));
    return line.replace(QStringLiteral("\\-"), QStringLiteral("-")).remove(markup).simplified();
}

// --help, the man page and the completion offer the options of the tool's table, no more and no
// less, with the values each takes.
void tst_Cli::optionsDocumented()
{
    QStringList inTable;
    QStringList names;
    QStringList takingValues;
    QStringList takingFiles;
    QStringList takingTwo;
    for (const ToolOption &option : toolOptions) {
        inTable << synopsis(option);
        const QStringList spelled = optionNames(synopsis(option));
        names << spelled;
        if (option.valueName)
            takingValues << spelled;
        if (option.value == ToolOption::FileName)
            takingFiles << spelled;
        if (option.secondValueName)
            takingTwo << spelled;
    }
    QVERIFY(inTable.contains(QStringLiteral("-o --output FILE")));
    QVERIFY(inTable.contains(QStringLiteral("--replace BEFORE AFTER")));

    QProcess english;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    english.setProcessEnvironment(environment);
    const Result help = runTool({ QStringLiteral("--help") }, {}, &english);
    QCOMPARE(help.exitCode, 0);
    QStringList inHelp;
    for (const QString &line : QString::fromUtf8(help.out).split(u'\n')) {
        if (line.startsWith(u"Arguments:"))
            break;
        // The names column, before the description.
        if (line.startsWith(u"  -"))
            inHelp << synopsisIn(line.left(line.indexOf(QStringLiteral("  "), 2)));
    }
    QCOMPARE(inHelp, inTable);

    const QStringList manLines
            = QString::fromUtf8(readFile(QStringLiteral(VRXNUM_MAN_PAGE))).split(u'\n');
    QStringList inManPage;
    for (qsizetype i = 0; i + 1 < manLines.size(); ++i) {
        if (manLines.at(i) == u".TP")
            inManPage << synopsisIn(manLines.at(i + 1));
    }
    inManPage.sort();
    inTable.sort();
    QCOMPARE(inManPage, inTable);

    const QString completion = QString::fromUtf8(readFile(QStringLiteral(VRXNUM_COMPLETION)));
    static const QRegularExpression wordList(
            QStringLiteral("compgen -W '([^']*--extract-num[^']*)'"));
    const QRegularExpressionMatch words = wordList.match(completion);
    QVERIFY(words.hasMatch());
    QCOMPARE(optionNames(words.captured(1)), optionNames(names.join(u' ')));
    // After an option that takes a value, the completion offers files for a FILE and nothing
    // of its own options; after the first value of one that takes two, nothing either.
    static const QRegularExpression valueCase(
            QStringLiteral("^\\s*(-[-\\w|]*)\\)\\n(.*?);;"),
            QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    QString afterValueOption;
    QString afterFileOption;
    for (auto match = valueCase.globalMatch(completion); match.hasNext();) {
        const QRegularExpressionMatch option = match.next();
        afterValueOption += option.captured(1) + u' ';
        if (option.captured(2).contains(QStringLiteral("compgen -f")))
            afterFileOption += option.captured(1) + u' ';
    }
    QCOMPARE(optionNames(afterValueOption), optionNames(takingValues.join(u' ')));
    QCOMPARE(optionNames(afterFileOption), optionNames(takingFiles.join(u' ')));
    static const QRegularExpression secondValue(
            QStringLiteral("COMP_WORDS\\[COMP_CWORD-2\\]\\} == (--[\\w-]+)"));
    QString afterFirstValue;
    for (auto match = secondValue.globalMatch(completion); match.hasNext();)
        afterFirstValue += match.next().captured(1) + u' ';
    QCOMPARE(optionNames(afterFirstValue), optionNames(takingTwo.join(u' ')));
}

void tst_Cli::argumentsAsUsual_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("written"); // what out.txt holds; empty: it is not made

    QTest::newRow("-o - is standard output")
            << QStringList { QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("in.txt") }
            << QByteArray("a\n") << QByteArray();
    QTest::newRow("-qo FILE") << QStringList { QStringLiteral("-qo"), QStringLiteral("out.txt"),
                                               QStringLiteral("in.txt") }
                              << QByteArray() << QByteArray("a\n");
    QTest::newRow("-qoFILE") << QStringList { QStringLiteral("-qoout.txt"),
                                              QStringLiteral("in.txt") }
                             << QByteArray() << QByteArray("a\n");
    QTest::newRow("-- ends the options")
            << QStringList { QStringLiteral("--count"), QStringLiteral("--"),
                             QStringLiteral("-in.txt") }
            << QByteArray("2\n") << QByteArray();
    QTest::newRow("-V") << QStringList { QStringLiteral("-V") }
                        << QByteArray("vrxnum " VRXNUM_VERSION "\nnumbering plan: "
                                      + NumberingPlan::dataVersion().toUtf8() + '\n')
                        << QByteArray();
}

void tst_Cli::argumentsAsUsual()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in.txt")), "a\r\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("-in.txt")), "b\nc\n"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result result = runTool(arguments, {}, &process);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QStringList expectedEntries { QStringLiteral("-in.txt"), QStringLiteral("in.txt") };
    if (!written.isEmpty()) {
        QCOMPARE(readFile(dir.filePath(QStringLiteral("out.txt"))), written);
        expectedEntries << QStringLiteral("out.txt");
    }
    QCOMPARE(entries(dir.path()), expectedEntries);
}

// Without INPUT on a terminal, the tool says that it waits for lines; one Ctrl-D ends them.
void tst_Cli::hintOnTerminalInput()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) gives the tool a terminal; no console can be given to a child here");
#else
    QProcess script;
    script.start(QStringLiteral("script"),
                 { QStringLiteral("-qec"),
                   QStringLiteral("'%1' --count").arg(QStringLiteral(VRXNUM_EXECUTABLE)),
                   QStringLiteral("/dev/null") });
    if (!script.waitForStarted())
        QSKIP("script(1) is not available to make a terminal");
    script.write("a\n\x04");
    script.closeWriteChannel();
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    const QByteArray shown = script.readAllStandardOutput();
    QVERIFY2(shown.contains("vrxnum: reading the lines from the terminal; end them with Ctrl-D"),
             shown.constData());
    QVERIFY2(shown.endsWith("\n1\r\n"), shown.constData());
#endif
}

void tst_Cli::terminalInput_data()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) gives the tool a terminal; no console can be given to a child here");
#else
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("shown"); // the terminal's output, CR LF line ends
    QTest::addColumn<bool>("endAtOnce"); // Ctrl-D typed with the lines, not after their answer

    QTest::newRow("copied") << QStringList() << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n")
                            << false;
    QTest::newRow("extract-num") << QStringList { QStringLiteral("--extract-num") }
                                 << QByteArray("x13812345678y\n") << QByteArray("13812345678\r\n")
                                 << false;
    QTest::newRow("dedup") << QStringList { QStringLiteral("--dedup") } << QByteArray("a\na\nb\n")
                           << QByteArray("a\r\nb\r\n") << false;
    // The end comes while the first lines are still looked at to decide how to read them.
    QTest::newRow("copied, ended at once")
            << QStringList() << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << true;
    QTest::newRow("extract-num, ended at once")
            << QStringList { QStringLiteral("--extract-num") } << QByteArray("x13812345678y\n")
            << QByteArray("13812345678\r\n") << true;
#endif
}

// Lines typed on a terminal are answered as they come, and one Ctrl-D at the start of a line
// ends them, as with cat.
void tst_Cli::terminalInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, shown);
    QFETCH(bool, endAtOnce);

    // Without the echo, the terminal shows only what the tool writes.
    QString command
            = QStringLiteral("stty -echo; exec '%1'").arg(QStringLiteral(VRXNUM_EXECUTABLE));
    for (const QString &argument : std::as_const(arguments))
        command += u' ' + argument;
    QProcess script;
    script.start(QStringLiteral("script"),
                 { QStringLiteral("-qec"), command, QStringLiteral("/dev/null") });
    if (!script.waitForStarted())
        QSKIP("script(1) is not available to make a terminal");
    const QByteArray hint("Ctrl-D, or see 'vrxnum --help'\r\n");
    QByteArray terminal;
    // The hint comes when the tool reads, after the echo was turned off.
    QVERIFY2(readUntil(script, terminal,
                       [&](const QByteArray &read) { return read.endsWith(hint); }),
             terminal.constData());
    const qsizetype hintEnd = terminal.size();
    if (endAtOnce) {
        script.write(typed + '\x04');
    } else {
        script.write(typed);
        QVERIFY2(readUntil(script, terminal,
                           [&](const QByteArray &read) {
                               return read.size() >= hintEnd + shown.size();
                           }),
                 terminal.constData());
        QCOMPARE(terminal.mid(hintEnd), shown);
        script.write("\x04");
    }
    // The terminal stays open: only the one Ctrl-D can end the input.
    QVERIFY2(script.waitForFinished(60000), "one Ctrl-D did not end the input");
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);
    QCOMPARE(terminal.mid(hintEnd) + script.readAllStandardOutput(), shown);
}

void tst_Cli::inputs_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QStringList() << QByteArray();
    QTest::newRow("no final line end")
            << QByteArray("a\nb") << QStringList() << QByteArray("a\nb\n");
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList() << QByteArray("\n");
    QTest::newRow("CR LF to LF") << QByteArray("a\r\nb\r\n") << QStringList()
                                 << QByteArray("a\nb\n");
    QTest::newRow("LF to CR LF") << QByteArray("a\nb") << QStringList { QStringLiteral("--crlf") }
                                 << QByteArray("a\r\nb\r\n");

    const QString text = QStringLiteral("张三 13812345678\n李四\n");
    QTest::newRow("GBK") << gb18030(text) << QStringList() << text.toUtf8();
    QByteArray utf16("\xFF\xFE", 2);
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 with byte-order mark") << utf16 << QStringList() << text.toUtf8();
    const auto utf16WithMark = [&text](QSysInfo::Endian order) {
        QByteArray bytes = order == QSysInfo::BigEndian ? QByteArray("\xFE\xFF", 2)
                                                        : QByteArray("\xFF\xFE", 2);
        for (QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            if (order == QSysInfo::BigEndian)
                bytes.append(high).append(low);
            else
                bytes.append(low).append(high);
        }
        return bytes;
    };
    QTest::newRow("forced UTF-16 follows a big-endian mark")
            << utf16WithMark(QSysInfo::BigEndian)
            << QStringList { QStringLiteral("--encoding=UTF-16") } << text.toUtf8();
    QTest::newRow("forced UTF-16 drops a little-endian mark")
            << utf16WithMark(QSysInfo::LittleEndian)
            << QStringList { QStringLiteral("--encoding=UTF-16") } << text.toUtf8();
    QTest::newRow("forced encoding")
            << QByteArray("caf\xe9\n") << QStringList { QStringLiteral("--encoding=ISO-8859-1") }
            << QByteArray("caf\xc3\xa9\n");
    // Other names of UTF-16 and UTF-32 are read in their units, as UTF-16 and UTF-32 are.
    const QByteArray abcd16 = QStringEncoder(QStringConverter::Utf16).encode(u"ab\ncd");
    const QByteArray abcd32 = QStringEncoder(QStringConverter::Utf32).encode(u"ab\ncd");
    for (const char *name : { "UCS-2", "csUnicode", "ISO-10646-UCS-2", "UCS-4" }) {
        QTest::addRow("forced %s", name)
                << (qstrcmp(name, "UCS-4") == 0 ? abcd32 : abcd16)
                << QStringList { QStringLiteral("--encoding=%1").arg(QLatin1String(name)) }
                << QByteArray("ab\ncd\n");
    }
    QTest::newRow("UTF-32 unit that is no character")
            << QByteArray("\0\0\xfe\xff\xd6\xd0\xa2\xe3\0\0\0\n", 12) << QStringList()
            << QByteArray("\xef\xbf\xbd\n");
    QTest::newRow("forced UTF-32LE, unit that is no character")
            << QByteArray("\0\0\x11\0\n\0\0\0", 8)
            << QStringList { QStringLiteral("--encoding=UTF-32LE") }
            << QByteArray("\xef\xbf\xbd\n");
    QTest::newRow("GBK last line before a final CR")
            << QByteArray("\xe4\xb8\xad\n\xe4\xb8\xad\n\xe4\xb8\r")
            << QStringList { QStringLiteral("--lf") }
            << QByteArray("\xe4\xb8\xad\n\xe4\xb8\xad\n\xe6\xb6\x93\n");
}

void tst_Cli::inputs()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    const bool named = arguments.filter(QStringLiteral("--encoding=")).size() == 1;
    if (!named && readInFallback(input) && !gb18030Fallback())
        QSKIP("GB18030 is not the fallback encoding here");
    if (named && !LineReader::canRead(arguments.at(0).section(u'=', 1).toLatin1()))
        QSKIP("the reader knows no such name here: Qt for Windows has no ICU");
    const QString inputFile = m_dir.filePath(QStringLiteral("input.txt"));
    QVERIFY(writeFile(inputFile, input));
    const Result fromFile = runTool(QStringList(arguments) << inputFile);
    QCOMPARE(fromFile.exitCode, 0);
    QCOMPARE(fromFile.out, expected);

    const Result fromPipe = runTool(arguments, input);
    QCOMPARE(fromPipe.exitCode, 0);
    QCOMPARE(fromPipe.out, expected);

    const QString outputFile = m_dir.filePath(QStringLiteral("output.txt"));
    const Result toFile
            = runTool(QStringList(arguments) << QStringLiteral("-o") << outputFile << inputFile);
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QByteArray());
    QCOMPARE(readFile(outputFile), expected);
}

void tst_Cli::pausedPipe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QByteArray>>("writes"); // each written once the one before was answered
    QTest::addColumn<QList<QByteArray>>("answers"); // all output after each write
    QTest::addColumn<QByteArray>("expected"); // all output once the input was closed

    const auto list
            = [](std::initializer_list<QByteArray> items) { return QList<QByteArray>(items); };
    // A line without its end yet waits for the end, however long the input pauses.
    QTest::newRow("copied, a line in two writes")
            << QStringList() << list({ "a\nb\r\nc", "d\ne" }) << list({ "a\nb\n", "a\nb\ncd\n" })
            << QByteArray("a\nb\ncd\ne\n");
    QTest::newRow("extract-num")
            << QStringList { QStringLiteral("--extract-num") }
            << list({ "张三 13812345678, 李四 15012345678\n139123", "45678 x\n" })
            << list({ "13812345678\n15012345678\n", "13812345678\n15012345678\n13912345678\n" })
            << QByteArray("13812345678\n15012345678\n13912345678\n");
    QTest::newRow("remove-blank, dedup, crlf")
            << QStringList { QStringLiteral("--remove-blank"), QStringLiteral("--dedup"),
                             QStringLiteral("--crlf") }
            << list({ "a\n\nb\na\n", "b\nc\n" }) << list({ "a\r\nb\r\n", "a\r\nb\r\nc\r\n" })
            << QByteArray("a\r\nb\r\nc\r\n");
    const auto utf16 = [](const char16_t *text, bool mark) {
        QByteArray bytes = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
        for (; *text; ++text)
            bytes.append(char(*text & 0xFF)).append(char(*text >> 8));
        return bytes;
    };
    // A write that ends within a unit (中 is U+4E2D); the line is whole only with the next one.
    const QByteArray firstWrite = utf16(u"ab\n中", true).chopped(1);
    const QByteArray secondWrite = '\x4E' + utf16(u"中\nc", false);
    QTest::newRow("UTF-16") << QStringList() << list({ firstWrite, secondWrite })
                            << list({ "ab\n", "ab\n中中\n" }) << QByteArray("ab\n中中\nc\n");
}

// A writer that pauses, as a log being followed does, gets the answers to the lines it wrote
// before it writes more or ends.
void tst_Cli::pausedPipe()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QByteArray, expected);

    QProcess tool;
    tool.start(QStringLiteral(VRXNUM_EXECUTABLE), arguments);
    QVERIFY(tool.waitForStarted());
    QByteArray out;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        tool.write(writes.at(i));
        const QByteArray &answer = answers.at(i);
        QVERIFY2(readUntil(tool, out,
                           [&](const QByteArray &read) { return read.size() >= answer.size(); }),
                 out.constData());
        QCOMPARE(out, answer);
    }
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(out + tool.readAllStandardOutput(), expected);
    QCOMPARE(tool.readAllStandardError(), QByteArray());
}

void tst_Cli::countAndDedup()
{
    const QByteArray input("b\na\nb\n\nc\na\n\n");
    const Result dedup = runTool({ QStringLiteral("--dedup"), QStringLiteral("--lf") }, input);
    QCOMPARE(dedup.exitCode, 0);
    QCOMPARE(dedup.out, QByteArray("b\na\n\nc\n"));

    const Result count = runTool({ QStringLiteral("--count") }, input);
    QCOMPARE(count.out, QByteArray("7\n"));
    const Result countAfter = runTool({ QStringLiteral("--remove-blank"), QStringLiteral("--dedup"),
                                        QStringLiteral("--count") },
                                      input);
    QCOMPARE(countAfter.out, QByteArray("3\n"));
    const Result empty = runTool({ QStringLiteral("--count") });
    QCOMPARE(empty.out, QByteArray("0\n"));
}

void tst_Cli::countsAsDecoded_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("no final line end") << QByteArray("a\nb") << QStringList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n\r\n") << QStringList();
    QTest::newRow("CR alone") << QByteArray("a\rb\r\rc") << QStringList();
    QTest::newRow("lone CR among LF") << QByteArray("a\rb\nc\r") << QStringList();
    QTest::newRow("final CR") << QByteArray("a\nb\r") << QStringList();
    QTest::newRow("only a mark") << QByteArray("\xef\xbb\xbf") << QStringList();
    QTest::newRow("GBK") << QByteArray("\xd5\xc5\n\xc8\xfd") << QStringList();
    // U+010A holds the byte of LF, and ends no line.
    QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe\x0a\x01\n\0b\0\r\0", 10) << QStringList();
    QTest::newRow("UTF-16BE with CR") << QByteArray("\xfe\xff\0a\0\r\x0d\x01", 8) << QStringList();
    QTest::newRow("UTF-16 cut in a unit")
            << QByteArray("\xff\xfe\x61\0\n\0\x62", 7) << QStringList();
    QTest::newRow("UTF-32LE") << QByteArray("\xff\xfe\0\0a\0\0\0\n\0\0\0\n\0\0\0", 16)
                              << QStringList();
    QTest::newRow("UTF-16LE named") << QByteArray("a\0\n\0\x0a\x01", 6)
                                    << QStringList { QStringLiteral("--encoding=UTF-16LE") };
    // Across the reads of a large input, and in a line longer than all of them.
    QTest::newRow("CR across reads") << QByteArray("abc\r").repeated(700000) << QStringList();
    QTest::newRow("one long line") << QByteArray(3 * 1024 * 1024, 'x') + "\ny" << QStringList();
    QTest::newRow("UTF-16 across reads")
            << "\xff\xfe" + QByteArray("a\0\n\0\x0a\x01", 6).repeated(400000) << QStringList();
    QTest::newRow("UTF-16BE across reads")
            << "\xfe\xff" + QByteArray("\0a\0\n\x01\x0a", 6).repeated(400000) << QStringList();
}

// Without a step, a count looks at the line ends only: it must give what the decoded lines give.
void tst_Cli::countsAsDecoded()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);

    const QString inputFile = m_dir.filePath(QStringLiteral("counted.txt"));
    QVERIFY(writeFile(inputFile, input));
    const Result copied = runTool(QStringList(options) << inputFile);
    QCOMPARE(copied.exitCode, 0);
    const QByteArray expected = QByteArray::number(copied.out.count('\n')) + '\n';

    for (const QStringList &count :
         { QStringList { QStringLiteral("--count") },
           QStringList { QStringLiteral("--count"), QStringLiteral("--strict") } }) {
        const Result fromFile = runTool(options + count + QStringList { inputFile });
        QCOMPARE(fromFile.out, expected);
        const Result fromPipe = runTool(options + count, input);
        QCOMPARE(fromPipe.out, expected);
    }
}

void tst_Cli::countsLargeFile_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("lines");

    // Large enough to be counted in two halves, whose line ends must add up as one text's.
    const QByteArray carriageReturns = QByteArray("abc\r").repeated(17000000);
    QTest::newRow("CR alone") << carriageReturns << qint64(17000000);
    QTest::newRow("an LF in the first half") << "x\n" + carriageReturns << qint64(2);
    QTest::newRow("an LF in the second half") << carriageReturns + "x\n" << qint64(1);
    // An odd number of units: the middle falls inside one.
    QTest::newRow("UTF-16") << "\xff\xfe" + QByteArray("a\0\n\0\x0a\x01", 6).repeated(11500001)
                            << qint64(11500002);
}

void tst_Cli::countsLargeFile()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputFile = dir.filePath(QStringLiteral("large.txt"));
    QVERIFY(writeFile(inputFile, input));
    input = QByteArray();
    const Result counted = runTool({ QStringLiteral("--count"), inputFile });
    QCOMPARE(counted.err, QByteArray());
    QCOMPARE(counted.out, QByteArray::number(lines) + '\n');
}

void tst_Cli::severalInputs_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("copied") << QStringList();
    QTest::newRow("crlf") << QStringList { QStringLiteral("--crlf") };
    QTest::newRow("extract-num") << QStringList { QStringLiteral("--extract-num") };
    QTest::newRow("dedup spans the inputs") << QStringList { QStringLiteral("--dedup") };
    QTest::newRow("count spans the inputs") << QStringList { QStringLiteral("--count") };
    QTest::newRow("count after steps")
            << QStringList { QStringLiteral("--extract-num"), QStringLiteral("--dedup"),
                             QStringLiteral("--count") };
}

// Each input decides its own encoding and line ends, where their bytes joined would be misread.
void tst_Cli::severalInputs()
{
    QFETCH(QStringList, steps);

    const QString text = QStringLiteral("张三 13812345678\n李四 13912345678\ncafé 13812345678\n");
    // In another fallback encoding, the GBK inputs' numbers read as they are, their text not.
    if (!gb18030Fallback() && !steps.contains(QStringLiteral("--extract-num"))
        && !steps.contains(QStringLiteral("--count")))
        QSKIP("GB18030 is not the fallback encoding here");
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray gbkText = gb18030(text);
    const QList<QPair<QString, QByteArray>> files {
        { QStringLiteral("a.txt"), text.toUtf8() },
        { QStringLiteral("b.gbk.txt"), gbkText },
        { QStringLiteral("c.u16.txt"), toUtf16.encode(text) },
        { QStringLiteral("d.cr.txt"), QByteArray(gbkText).replace('\n', '\r') },
        { QStringLiteral("e.bom.txt"), "\xef\xbb\xbf" + text.toUtf8() },
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList inputs;
    for (const auto &[name, bytes] : files) {
        QVERIFY(writeFile(dir.filePath(name), bytes));
        inputs << dir.filePath(name);
    }
    const QString joined = dir.filePath(QStringLiteral("joined.txt"));
    QVERIFY(writeFile(joined, text.repeated(files.size()).toUtf8()));
    const Result expected = runTool(steps + QStringList { joined });
    QCOMPARE(expected.exitCode, 0);

    const Result fromFiles = runTool(steps + inputs);
    QCOMPARE(fromFiles.err, QByteArray());
    QCOMPARE(fromFiles.exitCode, 0);
    QCOMPARE(fromFiles.out, expected.out);

    // Standard input among them, after a pipe's own decision.
    QStringList withPipe = inputs;
    withPipe[2] = QStringLiteral("-");
    const Result fromPipe = runTool(steps + withPipe, files.at(2).second);
    QCOMPARE(fromPipe.exitCode, 0);
    QCOMPARE(fromPipe.out, expected.out);
}

void tst_Cli::missingAmongInputs_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("copied") << QStringList();
    QTest::newRow("counted") << QStringList { QStringLiteral("--count") };
    QTest::newRow("dedup") << QStringList { QStringLiteral("--dedup") };
}

// As with cat and grep: the other inputs are read, and the status tells.
void tst_Cli::missingAmongInputs()
{
    QFETCH(QStringList, steps);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "a\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.txt")), "b\na\n"));
    const QStringList inputs { QStringLiteral("a.txt"), QStringLiteral("missing.txt"),
                               QStringLiteral("b.txt"), QStringLiteral("gone.txt") };
    const QByteArray errors("vrxnum: cannot open 'missing.txt': No such file or directory\n"
                            "vrxnum: cannot open 'gone.txt': No such file or directory\n");
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result alone = runTool(
            steps + QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }, {}, &process);
    QCOMPARE(alone.exitCode, 0);

    const Result result = runTool(steps + inputs, {}, &process);
    QCOMPARE(result.err, errors);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, alone.out);

    const QString outputFile = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(outputFile, "old\n"));
    const Result toFile = runTool(steps + QStringList { QStringLiteral("-o"), outputFile } + inputs,
                                  {}, &process);
    QCOMPARE(toFile.err, errors);
    QCOMPARE(toFile.exitCode, 1);
    QCOMPARE(readFile(outputFile), QByteArray("old\n"));
    QCOMPARE(entries(dir.path()),
             (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                            QStringLiteral("kept.txt") }));
}

void tst_Cli::notTextAmongInputs_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("fromPipe");

    QTest::newRow("copied") << QStringList() << false;
    QTest::newRow("counted") << QStringList { QStringLiteral("--count") } << false;
    QTest::newRow("extracted") << QStringList { QStringLiteral("--extract-num") } << false;
    QTest::newRow("from a pipe") << QStringList() << true;
}

// A spreadsheet given for a list is named for what it is, as a missing input is reported: the
// other inputs are read, and the status tells. A named encoding still reads it as text.
void tst_Cli::notTextAmongInputs()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, fromPipe);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray sheet("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("list.xlsx")), sheet));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.txt")), "13812345678\n"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const QString sheetName = fromPipe ? QStringLiteral("-") : QStringLiteral("list.xlsx");
    const Result alone = runTool(steps + QStringList { QStringLiteral("b.txt") }, {}, &process);
    const Result result = runTool(steps + QStringList { sheetName, QStringLiteral("b.txt") },
                                  fromPipe ? sheet : QByteArray(), &process);

    QCOMPARE(result.err,
             QByteArray("vrxnum: '") + (fromPipe ? "(standard input)" : "list.xlsx")
                     + "' is not a text file: it looks like a ZIP file (as .xlsx and .docx files "
                       "are). Save it as text (.txt) or CSV in the program it comes from.\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, alone.out);

    const Result forced
            = runTool(QStringList { QStringLiteral("--encoding"), QStringLiteral("ISO-8859-1"),
                                    QStringLiteral("--count"), sheetName },
                      fromPipe ? sheet : QByteArray(), &process);
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(forced.out, QByteArray("1\n"));
}

void tst_Cli::listedLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QByteArray>("input"); // standard input
    QTest::addColumn<QByteArray>("out");

    const QString exclude = QStringLiteral("--exclude");
    const QString only = QStringLiteral("--only");
    const QString list = QStringLiteral("list.txt");
    const Files plain { { "list.txt", "a\nb\nc\nb\r\nd\n\ne\n" },
                        { "bd.txt", "b\nd\n" },
                        { "d.txt", "d\n" },
                        { "empty.txt", "" } };
    QTest::newRow("exclude") << QStringList { exclude, QStringLiteral("bd.txt"), list } << plain
                             << QByteArray() << QByteArray("a\nc\n\ne\n");
    QTest::newRow("only") << QStringList { only, QStringLiteral("bd.txt"), list } << plain
                          << QByteArray() << QByteArray("b\nb\nd\n");
    QTest::newRow("several files") << QStringList { exclude, QStringLiteral("d.txt"), exclude,
                                                    QStringLiteral("bd.txt"), list }
                                   << plain << QByteArray() << QByteArray("a\nc\n\ne\n");
    QTest::newRow("only, then exclude") << QStringList { only, QStringLiteral("bd.txt"), exclude,
                                                         QStringLiteral("d.txt"), list }
                                        << plain << QByteArray() << QByteArray("b\nb\n");
    QTest::newRow("empty file, exclude")
            << QStringList { exclude, QStringLiteral("empty.txt"), list } << plain << QByteArray()
            << QByteArray("a\nb\nc\nb\nd\n\ne\n");
    QTest::newRow("empty file, only") << QStringList { only, QStringLiteral("empty.txt"), list }
                                      << plain << QByteArray() << QByteArray();
    QTest::newRow("file from standard input")
            << QStringList { exclude, QStringLiteral("-"), list } << plain << QByteArray("c\n")
            << QByteArray("a\nb\nb\nd\n\ne\n");
    QTest::newRow("several inputs, one set")
            << QStringList { only, QStringLiteral("d.txt"), list, QStringLiteral("d.txt"), list }
            << plain << QByteArray() << QByteArray("d\nd\nd\n");
    // Only an equal line: no prefix, no longer line, no other case, no blank around it.
    QTest::newRow("exact") << QStringList { exclude, QStringLiteral("black.txt"), list }
                           << Files { { "list.txt",
                                        "1381234567\n13812345678\n138123456789\n"
                                        " 13812345678\nABC\nabc\n" },
                                      { "black.txt", "13812345678\nabc\n" } }
                           << QByteArray()
                           << QByteArray("1381234567\n138123456789\n"
                                         " 13812345678\nABC\n");
    const QString names = QStringLiteral("张三\n李四\n王五\n");
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray gbkFile = gb18030(QStringLiteral("李四\n"));
    const QByteArray crlfFile = QStringLiteral("王五\r\n张三\r\n").toUtf8();
    const QByteArray utf16File = toUtf16.encode(QStringLiteral("张三"));
    QTest::newRow("GBK file") << QStringList { exclude, QStringLiteral("black.txt"), list }
                              << Files { { "list.txt", names.toUtf8() }, { "black.txt", gbkFile } }
                              << QByteArray() << QStringLiteral("张三\n王五\n").toUtf8();
    QTest::newRow("CR LF file") << QStringList { exclude, QStringLiteral("black.txt"), list }
                                << Files { { "list.txt", names.toUtf8() },
                                           { "black.txt", crlfFile } }
                                << QByteArray() << QStringLiteral("李四\n").toUtf8();
    QTest::newRow("UTF-16 file, GBK list")
            << QStringList { only, QStringLiteral("black.txt"), list }
            << Files { { "list.txt", gb18030(names) }, { "black.txt", utf16File } } << QByteArray()
            << QStringLiteral("张三\n").toUtf8();

    // The file's lines go through the steps before the option, and only those.
    const Files numbers { { "list.txt", "+86 138 1234 5678\n13900001111\n(139) 0000-1111\n" },
                          { "black.txt", "138-1234-5678\n" } };
    QTest::newRow("normalize-num before")
            << QStringList { QStringLiteral("--normalize-num"), exclude,
                             QStringLiteral("black.txt"), list }
            << numbers << QByteArray() << QByteArray("13900001111\n13900001111\n");
    QTest::newRow("normalize-num after")
            << QStringList { exclude, QStringLiteral("black.txt"),
                             QStringLiteral("--normalize-num"), list }
            << numbers << QByteArray() << QByteArray("13812345678\n13900001111\n13900001111\n");
    QTest::newRow("extract-num before")
            << QStringList { QStringLiteral("--extract-num"), only, QStringLiteral("black.txt"),
                             list }
            << Files { { "list.txt", "张三 13812345678 13900001111\n15012345678\n" },
                       { "black.txt", "李四,13900001111\n王五 15012345678\n" } }
            << QByteArray() << QByteArray("13900001111\n15012345678\n");
    QTest::newRow("dedup before") << QStringList { QStringLiteral("--dedup"), exclude,
                                                   QStringLiteral("d.txt"), list }
                                  << plain << QByteArray() << QByteArray("a\nb\nc\n\ne\n");
    QTest::newRow("dedup after") << QStringList { only, QStringLiteral("bd.txt"),
                                                  QStringLiteral("--dedup"), list }
                                 << plain << QByteArray() << QByteArray("b\nd\n");
    QTest::newRow("count") << QStringList { QStringLiteral("--count"), exclude,
                                            QStringLiteral("bd.txt"), list }
                           << plain << QByteArray() << QByteArray("4\n");

    // Many blocks of the tool, worked on in parallel, against a set of many blocks.
    QByteArray many;
    QByteArray third;
    QByteArray rest;
    for (int i = 0; i < 300000; ++i) {
        const QByteArray line = QByteArray::number(13800000000LL + i * 7919LL % 1000000) + '\n';
        many += line;
        (i % 3 == 0 ? third : rest) += line;
    }
    QTest::newRow("many lines") << QStringList { exclude, QStringLiteral("third.txt"), list }
                                << Files { { "list.txt", many }, { "third.txt", third } }
                                << QByteArray() << rest;
}

// As grep -Fvxf and grep -Fxf: the lines equal to one of the file, or not, in their order.
void tst_Cli::listedLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(Files, files);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto &[name, bytes] : files) {
        if (readInFallback(bytes) && !gb18030Fallback())
            QSKIP("GB18030 is not the fallback encoding here");
        QVERIFY(writeFile(dir.filePath(QString::fromUtf8(name)), bytes));
    }
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result result = runTool(arguments, input, &process);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out == out);
}

void tst_Cli::listFileFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    const QString exclude = QStringLiteral("--exclude");
    QTest::newRow("missing") << QStringList { exclude, QStringLiteral("missing.txt") } << 1
                             << QByteArray("vrxnum: cannot open 'missing.txt': No such file or "
                                           "directory\n");
    QTest::newRow("missing, second of two")
            << QStringList { exclude, QStringLiteral("black.txt"), QStringLiteral("--only"),
                             QStringLiteral("missing.txt") }
            << 1 << QByteArray("vrxnum: cannot open 'missing.txt': No such file or directory\n");
    QTest::newRow("folder") << QStringList { exclude, QStringLiteral(".") } << 1
                            << QByteArray("vrxnum: cannot read '.': Is a directory\n");
    QTest::newRow("spreadsheet")
            << QStringList { QStringLiteral("--only"), QStringLiteral("black.xlsx") } << 1
            << QByteArray("vrxnum: 'black.xlsx' is not a text file: it looks like a ZIP file (as "
                          ".xlsx and .docx files are). Save it as text (.txt) or CSV in the "
                          "program it comes from.\n");
    QTest::newRow("bad bytes with --strict")
            << QStringList { QStringLiteral("--strict"), exclude, QStringLiteral("bad.txt") } << 1
            << QByteArray("vrxnum: 'bad.txt': 1 lines held bytes that are not valid in "
                          "GB18030; they were replaced by U+FFFD. Name the encoding of the input "
                          "with --encoding.\n");
    QTest::newRow("standard input twice")
            << QStringList { exclude, QStringLiteral("-"), QStringLiteral("-") } << 2
            << QByteArray("vrxnum: Standard input can be read only once: as one INPUT, or as the "
                          "FILE of one --exclude or --only.\n"
                          "Try 'vrxnum --help' for more information.\n");
}

// A set that cannot be read whole would let through what it holds: nothing is written, and an
// output file stays as it was.
void tst_Cli::listFileFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);

    if (arguments.contains(QStringLiteral("bad.txt")) && !gb18030Fallback())
        QSKIP("GB18030 is not the fallback encoding here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("list.txt")), "a\nb\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("black.txt")), "b\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("bad.txt")), "b\n\xff\xfe\xfd\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("black.xlsx")),
                      QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("kept.txt")), "old\n"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result result
            = runTool(arguments + QStringList { QStringLiteral("list.txt") }, "a\n", &process);
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());

    const Result toFile
            = runTool(arguments
                              + QStringList { QStringLiteral("-o"), QStringLiteral("kept.txt"),
                                              QStringLiteral("list.txt") },
                      "a\n", &process);
    QCOMPARE(toFile.exitCode, exitCode);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("kept.txt"))), QByteArray("old\n"));
}

void tst_Cli::gbkThatPassesForUtf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("note"); // empty: none

    QStringEncoder gbk("GB18030");
    const QByteArray chance = gbk.encode(QStringLiteral(u"时为\n学同\n"));
    QTest::newRow("among GBK lines")
            << QStringLiteral(u"号码\n").toUtf8()
                    + QByteArray(gbk.encode(QStringLiteral(u"你好\n"))) + chance
            << QStringLiteral(u"号码\n你好\n时为\n学同\n").toUtf8()
            << QByteArray("vrxnum: note: '-': 2 lines that would also read as UTF-8 were read as "
                          "GB18030, which makes Chinese of them, as the input's lines that are "
                          "not UTF-8 are.\n");
    // With every line valid UTF-8, nothing says GBK is in play: the list stays as it is.
    QTest::newRow("UTF-8 throughout")
            << QStringLiteral(u"号码\n").toUtf8() + chance
            << QStringLiteral(u"号码\n").toUtf8() + chance << QByteArray();
}

void tst_Cli::gbkThatPassesForUtf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, note);

    if (LineReader::fallbackEncodingName() != "GB18030")
        QSKIP("GB18030 is not the fallback encoding here");
    const Result result = runTool({ QStringLiteral("--strict"), QStringLiteral("-") }, input);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, output);
    QCOMPARE(QByteArray(result.err).replace("(standard input)", "-"), note);
}

void tst_Cli::undecodableInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("warning"); // after the name; empty: none

    const QByteArray replaced("lines held bytes that are not valid in ");
    QTest::newRow("Latin-1 read as GBK")
            << QByteArray("caf\xe9\n") << QStringList() << "1 " + replaced + "GB18030; ";
    QTest::newRow("Latin-1 among UTF-8 lines")
            << QByteArray("\xe5\xbc\xa0\n\xe6\x9d\x8e\ncaf\xe9 ok\n") << QStringList()
            << "1 " + replaced + "UTF-8 or GB18030; ";
    QTest::newRow("forced UTF-8") << QByteArray("caf\xe9\ncaf\xc3\xa9\n")
                                  << QStringList { QStringLiteral("--encoding=UTF-8") }
                                  << "1 " + replaced + "UTF-8; ";
    QTest::newRow("UTF-16 cut in a unit") << QByteArray("\xff\xfe\x61\0\n\0\x62", 7)
                                          << QStringList() << "1 " + replaced + "UTF-16";
    QTest::newRow("counted with separators")
            << QByteArray("\xff\n").repeated(1234) << QStringList() << "1,234 " + replaced;
    QTest::newRow("after a step") << QByteArray("caf\xe9\n")
                                  << QStringList { QStringLiteral("--remove-blank") }
                                  << "1 " + replaced;
    QTest::newRow("U+FFFD of the text itself")
            << QByteArray("\xef\xbf\xbd\n") << QStringList() << QByteArray();
    QTest::newRow("GBK") << QByteArray("\xd5\xc5\xc8\xfd\n") << QStringList() << QByteArray();
    QTest::newRow("UTF-16LE without a mark")
            << QByteArray("a\0b\0\n\0c\0\n\0", 10) << QStringList()
            << QByteArray("looks like UTF-16 without a byte-order mark (a NUL in every other "
                          "byte); read it with --encoding UTF-16LE");
    QTest::newRow("UTF-16BE without a mark")
            << QByteArray("\0a\0\n", 4) << QStringList { QStringLiteral("--count") }
            << QByteArray("looks like UTF-16 without a byte-order mark (a NUL in every other "
                          "byte); read it with --encoding UTF-16BE");
    QTest::newRow("UTF-16 named") << QByteArray("a\0\n\0", 4)
                                  << QStringList { QStringLiteral("--encoding=UTF-16LE") }
                                  << QByteArray();
}

// Bytes lost to U+FFFD, or an input that is likely misread, are told once per input; --strict
// makes a failure of it.
void tst_Cli::undecodableInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, warning);

    if (options.filter(QStringLiteral("--encoding=")).isEmpty() && readInFallback(input)
        && !gb18030Fallback())
        QSKIP("GB18030 is not the fallback encoding here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in.txt")), input));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in2.txt")), input));
    QProcess process;
    process.setWorkingDirectory(dir.path());

    const Result fromFiles
            = runTool(options + QStringList { QStringLiteral("in.txt"), QStringLiteral("in2.txt") },
                      {}, &process);
    QCOMPARE(fromFiles.exitCode, 0);
    const Result fromPipe = runTool(options, input, &process);
    QCOMPARE(fromPipe.exitCode, 0);
    if (warning.isEmpty()) {
        QCOMPARE(fromFiles.err, QByteArray());
        QCOMPARE(fromPipe.err, QByteArray());
    } else {
        const QList<QByteArray> lines = fromFiles.err.split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith("vrxnum: warning: 'in.txt'")
                         && lines.at(0).contains(warning),
                 fromFiles.err.constData());
        QVERIFY2(lines.at(1).startsWith("vrxnum: warning: 'in2.txt'"), fromFiles.err.constData());
        QVERIFY2(fromPipe.err.startsWith("vrxnum: warning: '(standard input)'")
                         && fromPipe.err.contains(warning) && fromPipe.err.count('\n') == 1,
                 fromPipe.err.constData());
    }

    const QString outputFile = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(outputFile, "old\n"));
    const Result strict
            = runTool(options
                              + QStringList { QStringLiteral("--strict"), QStringLiteral("-o"),
                                              outputFile, QStringLiteral("in.txt") },
                      {}, &process);
    QCOMPARE(strict.exitCode, warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QVERIFY2(strict.err.startsWith("vrxnum: 'in.txt'") && strict.err.contains(warning),
                 strict.err.constData());
        QCOMPARE(readFile(outputFile), QByteArray("old\n"));
    }
}

void tst_Cli::readErrors()
{
#ifdef Q_OS_WIN
    QSKIP("an unreadable file is /proc/self/mem");
#else
    const Result missing = runTool({ m_dir.filePath(QStringLiteral("missing.txt")) });
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err,
             QStringLiteral("vrxnum: cannot open '%1': No such file or directory\n")
                     .arg(m_dir.filePath(QStringLiteral("missing.txt")))
                     .toUtf8());

    const Result folder = runTool({ m_dir.path() });
    QCOMPARE(folder.exitCode, 1);
    QVERIFY2(folder.err.contains("Is a directory"), folder.err.constData());

    // Opens, then fails on the first read.
    const QString outputFile = m_dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(outputFile, "old\n"));
    const Result unreadable
            = runTool({ QStringLiteral("-o"), outputFile, QStringLiteral("/proc/self/mem") });
    QCOMPARE(unreadable.exitCode, 1);
    QVERIFY2(unreadable.err.startsWith("vrxnum: cannot read '/proc/self/mem': "),
             unreadable.err.constData());
    QCOMPARE(readFile(outputFile), QByteArray("old\n"));
#endif
}

void tst_Cli::fileNamesAreBytes_data()
{
#ifdef Q_OS_WIN
    QSKIP("Windows file names are UTF-16, not bytes");
#else
    QTest::addColumn<Files>("before");
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // how standard error starts
    QTest::addColumn<Files>("after");

    // What "\xe9.txt" and "\xe8.txt" become when their bytes are read as UTF-8.
    const QByteArray decoded("\xef\xbf\xbd.txt");
    const QByteArray gbk("\xba\xc5\xc2\xeb"); // 号码
    const QString text = QStringLiteral("号码 13812345678");
    const QByteArray gbkText = QStringEncoder("GB18030").encode(text + u'\n');
    const Files precious { { decoded, "precious\n" } };
    const Files in { { "in.txt", "x\n" } };

    QTest::newRow("output beside its U+FFFD form")
            << precious + in << QList<QByteArray> { "-o", "\xe9.txt", "in.txt" } << 0
            << QByteArray() << precious + in + Files { { "\xe9.txt", "x\n" } };
    QTest::newRow("input beside its U+FFFD form")
            << precious + Files { { "\xe8.txt", "mine\n" } }
            << QList<QByteArray> { "-o", "out.txt", "\xe8.txt" } << 0 << QByteArray()
            << precious + Files { { "\xe8.txt", "mine\n" }, { "out.txt", "mine\n" } };
    QTest::newRow("GBK names") << Files { { gbk + ".txt", gbkText } }
                               << QList<QByteArray> { "-o", gbk + ".out", gbk + ".txt" } << 0
                               << QByteArray()
                               << Files { { gbk + ".txt", gbkText },
                                          { gbk + ".out", text.toUtf8() + "\n" } };
    QTest::newRow("replacing a GBK name") << in + Files { { gbk + ".txt", "old\n" } }
                                          << QList<QByteArray> { "-o", gbk + ".txt", "in.txt" } << 0
                                          << QByteArray() << in + Files { { gbk + ".txt", "x\n" } };
    QTest::newRow("missing input beside its U+FFFD form")
            << precious << QList<QByteArray> { "\xe8.txt" } << 1
            << QByteArray("vrxnum: cannot open ''$'\\350''.txt': No such file or directory\n")
            << precious;
    QTest::newRow("missing folder named in GBK")
            << in << QList<QByteArray> { "-o", gbk + "/out.txt", "in.txt" } << 1
            << QByteArray("vrxnum: cannot write ''$'\\272\\305\\302\\353''/out.txt': ") << in;
#endif
}

// Names that are no UTF-8 must not turn into other files' names on their way.
void tst_Cli::fileNamesAreBytes()
{
#ifdef Q_OS_WIN
    QSKIP("Windows file names are UTF-16, not bytes");
#else
    QFETCH(Files, before);
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(Files, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    for (const auto &[name, bytes] : std::as_const(before))
        QVERIFY(writeNativeFile(folder + name, bytes));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result result = runToolWithBytes(arguments, &process);
    QVERIFY2(result.err.startsWith(error), result.err.constData());
    if (error.isEmpty())
        QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, exitCode);
    for (const auto &[name, bytes] : std::as_const(after))
        QCOMPARE(readNativeFile(folder + name), bytes);
    // Counted by the system: QDir makes one name of those that differ only where they are no
    // UTF-8.
    qsizetype count = 0;
    if (DIR *listing = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(listing))
            count += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
        ::closedir(listing);
    }
    QCOMPARE(count, after.size());
#endif
}

void tst_Cli::namesInMessages_data()
{
#ifdef Q_OS_WIN
    QSKIP("the names are made as bytes by /bin/sh");
#else
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("list.txt") << QByteArray("'list.txt'");
    QTest::newRow("blank") << QByteArray("my list.txt") << QByteArray("'my list.txt'");
    QTest::newRow("single quote") << QByteArray("it's.txt") << QByteArray("\"it's.txt\"");
    QTest::newRow("single quote and a dollar")
            << QByteArray("it's $HOME") << QByteArray("'it'\\''s $HOME'");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("'a'$'\\n''b'");
    QTest::newRow("tab at the end") << QByteArray("a\t") << QByteArray("'a'$'\\t'");
    QTest::newRow("Latin-1 first") << QByteArray("\xe9.txt") << QByteArray("''$'\\351''.txt'");
    QTest::newRow("cut UTF-8") << QByteArray("\xe6\x96.txt") << QByteArray("''$'\\346\\226''.txt'");
    QTest::newRow("terminal control") << QByteArray("\x1b[1m") << QByteArray("''$'\\033''[1m'");
    QTest::newRow("Chinese") << QByteArray("张三.txt") << QByteArray("'张三.txt'");
    QTest::newRow("U+FFFD itself") << QByteArray("\xef\xbf\xbd") << QByteArray("'\xef\xbf\xbd'");
#endif
}

// As ls quotes them: a name that is no UTF-8 or holds control characters shows what it is and
// cannot change the terminal.
void tst_Cli::namesInMessages()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    process.setWorkingDirectory(dir.path());
    const Result result = runToolWithBytes({ name }, &process);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "vrxnum: cannot open " + shown + ": No such file or directory\n");
}

void tst_Cli::outputFileKeptOnFailure()
{
#ifdef Q_OS_WIN
    QSKIP("a file-size limit needs setrlimit");
#else
    const QString inputFile = m_dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(writeFile(inputFile, mixedInput(100000)));
    const QString outputFile = m_dir.filePath(QStringLiteral("existing.txt"));
    const QByteArray old("an older list\r\n");
    QVERIFY(writeFile(outputFile, old));

    // A file size limit makes the writes fail part way, as a full disk does.
    QProcess limited;
    // SIGXFSZ at its default ends the tool at once unless its writing thread blocks it.
    limited.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit { 64 * 1024, 64 * 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    const Result result = runTool({ QStringLiteral("-o"), outputFile, inputFile }, {}, &limited);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith("vrxnum: cannot write '" + outputFile.toUtf8() + "': "),
             result.err.constData());
    QVERIFY2(result.err.contains("File too large"), result.err.constData());
    QCOMPARE(readFile(outputFile), old);
    QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("existing.txt*") }, QDir::Files),
             QStringList { QStringLiteral("existing.txt") });
#endif
}

// A system that refuses new threads (ulimit -u) makes the tool slower, not endless or wrong.
// Where /proc is missing, as in a chroot, the output is replaced through a named temporary file.
void tst_Cli::outputWithoutProc()
{
#ifdef Q_OS_WIN
    QSKIP("a system without /proc is a Linux one");
#else
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's leak check needs /proc");
#endif
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() != 0 || unshare.isEmpty())
        QSKIP("hiding /proc needs root and unshare");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("in.txt"));
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(input, "13812345678\n"));
    QVERIFY(writeFile(output, "the list before\n"));

    const Result result = runProgram(
            unshare,
            { QStringLiteral("--mount"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("mount -t tmpfs none /proc || exit 77; exec \"$0\" -o \"$1\" \"$2\""),
              QStringLiteral(VRXNUM_EXECUTABLE), output, input },
            QByteArray(), nullptr);
    if (result.exitCode == 77 || (result.exitCode != 0 && result.err.contains("unshare")))
        QSKIP("this system does not let /proc be hidden");
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(output), QByteArray("13812345678\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({ QStringLiteral("in.txt"), QStringLiteral("out.txt") }));
#endif
}

void tst_Cli::noThreadsToBeHad()
{
#ifdef Q_OS_WIN
    QSKIP("a process limit needs setrlimit");
#else
    // Root is exempt from the limit: the tool runs as nobody then.
    const passwd *nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (geteuid() == 0 && !nobody)
        QSKIP("Root is not bound by a process limit, and there is no user nobody to run as");
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    QVERIFY(QFile::setPermissions(shared.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
    const QString inputFile = shared.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFile(inputFile, mixedInput(200000)));

    for (const QStringList &steps :
         { QStringList { QStringLiteral("--add-prefix"), QStringLiteral("1") },
           QStringList { QStringLiteral("--extract-num"), QStringLiteral("--dedup") },
           QStringList { QStringLiteral("--count"), QStringLiteral("--remove-blank") } }) {
        const Result free = runTool(steps + QStringList { inputFile });
        QCOMPARE(free.exitCode, 0);

        QProcess limited;
        // The leak checker's own thread would be refused too.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        limited.setProcessEnvironment(environment);
        const uid_t user = nobody ? nobody->pw_uid : geteuid();
        const gid_t group = nobody ? nobody->pw_gid : getegid();
        limited.setChildProcessModifier([user, group] {
            const rlimit one { 1, 1 };
            if (setrlimit(RLIMIT_NPROC, &one) != 0 || setgid(group) != 0 || setuid(user) != 0)
                _exit(125);
        });
        const Result result = runTool(steps + QStringList { inputFile }, {}, &limited);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray());
        QVERIFY(result.out == free.out);
    }
#endif
}

void tst_Cli::interruptKeepsOutputFile_data()
{
#ifdef Q_OS_WIN
    QSKIP("signals and FIFOs; Ctrl+C cannot be sent to a child without a console of its own");
#else
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("fifoInput"); // else standard input, a pipe kept open
    QTest::addColumn<bool>("fifoOutput"); // else a file that exists

    QTest::newRow("SIGINT while standard input is slow") << SIGINT << false << false;
    QTest::newRow("SIGTERM while standard input is slow") << SIGTERM << false << false;
    QTest::newRow("SIGINT in the open of a FIFO no one writes") << SIGINT << true << false;
    QTest::newRow("SIGTERM in the open of a FIFO no one reads") << SIGTERM << false << true;
#endif
}

// The tool waits in a system call that the signal must end, with the other side never coming.
void tst_Cli::interruptKeepsOutputFile()
{
#ifdef Q_OS_WIN
    QSKIP("signals and FIFOs; Ctrl+C cannot be sent to a child without a console of its own");
#else
    QFETCH(int, signal);
    QFETCH(bool, fifoInput);
    QFETCH(bool, fifoOutput);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outputFile = dir.filePath(QStringLiteral("interrupted.txt"));
    const QByteArray old("the list before\r\n");
    QStringList arguments { QStringLiteral("-o"), outputFile };
    QList<long> waits;
    if (fifoOutput) {
        QCOMPARE(mkfifo(QFile::encodeName(outputFile).constData(), 0600), 0);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("in.txt")), "a\n"));
        arguments << dir.filePath(QStringLiteral("in.txt"));
    } else {
        QVERIFY(writeFile(outputFile, old));
    }
    if (fifoInput) {
        const QString fifo = dir.filePath(QStringLiteral("in.fifo"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        arguments << fifo;
    }
    if (fifoInput || fifoOutput) {
        waits << SYS_openat;
#ifdef SYS_open
        waits << SYS_open;
#endif
    } else {
        waits << SYS_read << SYS_ppoll << SYS_pselect6;
#ifdef SYS_poll
        waits << SYS_poll << SYS_select;
#endif
    }
    const QStringList before = entries(dir.path());

    QProcess process;
    process.start(QStringLiteral(VRXNUM_EXECUTABLE), arguments);
    QVERIFY(process.waitForStarted());
    if (!fifoInput) {
        process.write(mixedInput(1000));
        QVERIFY(process.waitForBytesWritten());
    }
    QTRY_VERIFY_WITH_TIMEOUT(waitsIn(process.processId(), waits), 60000);
    ::kill(pid_t(process.processId()), signal);
    // Standard input stays open and the FIFOs' other sides never come.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    if (!fifoOutput)
        QCOMPARE(readFile(outputFile), old);
    QCOMPARE(entries(dir.path()), before);
#endif
}

void tst_Cli::outOfMemory_data()
{
#ifdef Q_OS_WIN
    QSKIP("an address-space limit needs setrlimit");
#else
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error"); // empty: the run fits

    const QString big(100000, u'x');
    // A list of numbers, none of them a mobile number.
    QTest::newRow("fits") << QStringList { QStringLiteral("--extract-num"), QStringLiteral("*") }
                          << QByteArray();
    QTest::newRow("a step on the blocks")
            << QStringList { QStringLiteral("--add-prefix"), big, QStringLiteral("*") }
            << QByteArray("vrxnum: out of memory\n");
    QTest::newRow("a step after --dedup")
            << QStringList { QStringLiteral("--dedup"), QStringLiteral("--add-prefix"), big,
                             QStringLiteral("*") }
            << QByteArray("vrxnum: out of memory\n");
    // Short lines take a few bytes each in --dedup: these take more than the limit.
    QTest::newRow("--dedup of distinct lines")
            << QStringList { QStringLiteral("--add-suffix"), QString(200, u'x'),
                             QStringLiteral("--dedup"), QStringLiteral("*") }
            << QByteArray("vrxnum: out of memory\n");
    QTest::newRow("a line without end")
            << QStringList { QStringLiteral("/dev/zero") }
            << QByteArray("vrxnum: cannot read '/dev/zero': a line is longer than the memory "
                          "available\n");
#endif
}

void tst_Cli::outOfMemory()
{
#ifdef Q_OS_WIN
    QSKIP("an address-space limit needs setrlimit");
#else
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);

#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space; a limit on it would end it");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputFile = dir.filePath(QStringLiteral("numbers.txt"));
    static const QByteArray numbers = [] {
        QByteArray data;
        for (int i = 1; i <= 3000000; ++i)
            data += QByteArray::number(i) + '\n';
        return data;
    }();
    QVERIFY(writeFile(inputFile, numbers));
    const QString outputFile = dir.filePath(QStringLiteral("kept.txt"));
    const QByteArray old("the list before\r\n");
    QVERIFY(writeFile(outputFile, old));
    arguments.replaceInStrings(QStringLiteral("*"), inputFile);

    QProcess limited;
    // Every thread's own malloc arena would take most of the address space before any list does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    limited.setProcessEnvironment(environment);
    limited.setChildProcessModifier([] {
        const rlimit limit { 512 * 1024 * 1024, 512 * 1024 * 1024 };
        setrlimit(RLIMIT_AS, &limit);
    });
    const Result result
            = runTool(QStringList { QStringLiteral("-o"), outputFile } + arguments, {}, &limited);
    QCOMPARE(result.crashed, false);
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, error.isEmpty() ? 0 : 1);
    QCOMPARE(readFile(outputFile), error.isEmpty() ? QByteArray() : old);
    QCOMPARE(entries(dir.path()),
             (QStringList { QStringLiteral("kept.txt"), QStringLiteral("numbers.txt") }));
#endif
}

void tst_Cli::writeErrorOnStandardOutput()
{
#ifdef Q_OS_WIN
    QSKIP("a full device is /dev/full");
#else
    QProcess toFull;
    toFull.setStandardOutputFile(QStringLiteral("/dev/full"));
    const Result result = runTool({}, mixedInput(1000), &toFull);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, QByteArray("vrxnum: write error: No space left on device\n"));
#endif
}

void tst_Cli::closedStandardStreams_data()
{
#ifdef Q_OS_WIN
    QSKIP("closing a standard stream needs /bin/sh");
#else
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("output") << QStringLiteral(">&-")
                            << QByteArray("vrxnum: write error: Bad file descriptor\n");
    QTest::newRow("input") << QStringLiteral("<&-")
                           << QByteArray("vrxnum: cannot read '(standard input)': Bad file "
                                         "descriptor\n");
#endif
}

void tst_Cli::closedStandardStreams()
{
    QFETCH(QString, redirection);
    QFETCH(QByteArray, error);

    // Qt's event descriptor would otherwise take the closed stream's number.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                  QStringLiteral("echo 1234567 | '%1' --lf %2")
                          .arg(QStringLiteral(VRXNUM_EXECUTABLE), redirection) });
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardError(), error);
    QCOMPARE(shell.exitCode(), 1);
}

void tst_Cli::closedPipe_data()
{
#ifdef Q_OS_WIN
    QSKIP("a pipeline with head needs /bin/sh");
#else
    QTest::addColumn<QString>("sigpipe");
    QTest::addColumn<QByteArray>("error");

    // Killed by the signal, as other tools are; with the signal ignored, a write error.
    QTest::newRow("default") << QString() << QByteArray("status=141\n");
    QTest::newRow("ignored") << QStringLiteral("trap '' PIPE;")
                             << QByteArray("vrxnum: write error: Broken pipe\nstatus=1\n");
#endif
}

void tst_Cli::closedPipe()
{
    QFETCH(QString, sigpipe);
    QFETCH(QByteArray, error);

    const QString inputFile = m_dir.filePath(QStringLiteral("long.txt"));
    QVERIFY(writeFile(inputFile, mixedInput(300000)));
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                  QStringLiteral("%1 { '%2' \"$1\"; echo \"status=$?\" >&2; } | head -n 2")
                          .arg(sigpipe, QStringLiteral(VRXNUM_EXECUTABLE)),
                  QStringLiteral("sh"), inputFile });
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardOutput(), mixedInput(2).replace("\r\n", "\n"));
    QCOMPARE(shell.readAllStandardError(), error);
}

void tst_Cli::progressOnTerminal_data()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) gives the tool a terminal; no console can be given to a child here");
#else
    QTest::addColumn<QString>("command"); // %1 the tool, %2 the input, %3 the output file
    QTest::addColumn<QByteArray>("shown"); // how the terminal's text starts
    QTest::addColumn<QByteArray>("written");

    const QByteArray summary("2 lines in, 1 lines out, ");
    QTest::newRow("file to a file")
            << QStringLiteral("%1 --remove-blank -o %3 %2") << summary << QByteArray("a\n");
    QTest::newRow("quiet") << QStringLiteral("%1 --remove-blank -q -o %3 %2") << QByteArray()
                           << QByteArray("a\n");
    QTest::newRow("pipe to a file")
            << QStringLiteral("cat %2 | %1 --remove-blank -o %3") << summary << QByteArray("a\n");
    QTest::newRow("file to a pipe")
            << QStringLiteral("%1 --remove-blank %2 | cat > %3") << summary << QByteArray("a\n");
    // The output has the terminal to itself.
    QTest::newRow("file to the terminal") << QStringLiteral("%1 --remove-blank %2; : > %3")
                                          << QByteArray("a\r\n") << QByteArray();
#endif
}

void tst_Cli::progressOnTerminal()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, written);

    const QString inputFile = m_dir.filePath(QStringLiteral("two.txt"));
    QVERIFY(writeFile(inputFile, "a\n\n"));
    const QString outputFile = m_dir.filePath(QStringLiteral("one.txt"));
    QFile::remove(outputFile);
    // script(1) gives the tool a terminal as its standard error.
    QProcess script;
    script.start(QStringLiteral("script"),
                 { QStringLiteral("-qec"),
                   command.arg(QStringLiteral(VRXNUM_EXECUTABLE), inputFile, outputFile),
                   QStringLiteral("/dev/null") });
    if (!script.waitForStarted())
        QSKIP("script(1) is not available to make a terminal");
    script.closeWriteChannel();
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    const QByteArray terminal = script.readAllStandardOutput();
    if (shown.isEmpty())
        QCOMPARE(terminal, QByteArray());
    else if (shown.endsWith('\n'))
        QCOMPARE(terminal, shown);
    else
        QVERIFY2(terminal.startsWith(shown) && terminal.endsWith(" s\r\n"), terminal.constData());
    QCOMPARE(readFile(outputFile), written);
}

void tst_Cli::messagesInLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");

    const QStringList unwritable { QStringLiteral("-o"), QStringLiteral("/nonexistent/x"),
                                   QStringLiteral("in.txt") };
    const QByteArray unwritableInEnglish(
            "vrxnum: cannot write '/nonexistent/x': Cannot create a file in the folder "
            "\xe2\x80\x9c/nonexistent\xe2\x80\x9d: No such file or directory\n");
    QTest::newRow("unwritable folder, English")
            << QStringLiteral("en_US.UTF-8") << unwritable << unwritableInEnglish;
    QTest::newRow("unwritable folder, C")
            << QStringLiteral("C") << unwritable << unwritableInEnglish;
    QTest::newRow("unwritable folder, Chinese")
            << QStringLiteral("zh_CN.UTF-8") << unwritable
            << QStringLiteral(
                       "vrxnum: 无法写入 '/nonexistent/x'：无法在文件夹“/nonexistent”中创建文件："
                       "此文件或目录不存在\n")
                       .toUtf8();
    const QStringList missing { QStringLiteral("in.txt"), QStringLiteral("missing.txt") };
    QTest::newRow("missing input, English")
            << QStringLiteral("en_US.UTF-8") << missing
            << QByteArray("vrxnum: cannot open 'missing.txt': No such file or directory\n");
    QTest::newRow("missing input, Chinese")
            << QStringLiteral("zh_CN.UTF-8") << missing
            << QStringLiteral("vrxnum: 无法打开 'missing.txt'：此文件或目录不存在\n").toUtf8();
    const QStringList unknown { QStringLiteral("--extract-phone") };
    QTest::newRow("usage, English") << QStringLiteral("en_US.UTF-8") << unknown
                                    << QByteArray("vrxnum: Unknown option 'extract-phone'.\n"
                                                  "Try 'vrxnum --help' for more information.\n");
    QTest::newRow("usage, Chinese")
            << QStringLiteral("zh_CN.UTF-8") << unknown
            << QStringLiteral(
                       "vrxnum: 未知选项“extract-phone”。\n请用“vrxnum --help”查看更多信息。\n")
                       .toUtf8();
    const QStringList undecodable { QStringLiteral("latin1.txt") };
    QTest::newRow("warning, English")
            << QStringLiteral("en_US.UTF-8") << undecodable
            << QByteArray("vrxnum: warning: 'latin1.txt': 1 lines held bytes that are not valid in "
                          "GB18030; they were replaced by U+FFFD. Name the encoding of the input "
                          "with --encoding.\n");
    QTest::newRow("warning, Chinese")
            << QStringLiteral("zh_CN.UTF-8") << undecodable
            << QStringLiteral("vrxnum: 警告：'latin1.txt'：有 1 行含有在 GB18030 中无效的字节；"
                              "它们已被替换为 U+FFFD。请用 --encoding 指定输入的编码。\n")
                       .toUtf8();
}

// One language at a time: the tool's own texts and the reasons of the engine and of Qt together.
void tst_Cli::messagesInLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);

    if (arguments.contains(QStringLiteral("latin1.txt")) && !gb18030Fallback())
        QSKIP("GB18030 is not the fallback encoding here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in.txt")), "1\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("latin1.txt")), "caf\xe9\n"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), language);
    process.setProcessEnvironment(environment);
    const Result result = runTool(arguments, {}, &process);
#ifdef Q_OS_WIN
    // The reason that a file cannot be opened or made is Windows' own there, in its words and
    // language: the message is compared up to it.
    const bool systemReason = arguments.contains(QStringLiteral("missing.txt"))
            || arguments.contains(QStringLiteral("/nonexistent/x"));
#else
    const bool systemReason = false;
#endif
    if (systemReason) {
        const QString expected = QString::fromUtf8(error);
        const qsizetype nameEnd = expected.indexOf(u'\'', expected.indexOf(u'\'') + 1);
        const QString start = expected.left(nameEnd + 2);
        const QString shown = QString::fromUtf8(result.err);
        QVERIFY2(shown.startsWith(start) && shown.size() > start.size() + 1
                         && shown.count(u'\n') == 1 && shown.endsWith(u'\n'),
                 result.err.constData());
    } else {
        QCOMPARE(result.err, error);
    }

    // The help too, the parser's headings included.
    QProcess help;
    help.setProcessEnvironment(environment);
    const Result helpText = runTool({ QStringLiteral("--help") }, {}, &help);
    QCOMPARE(helpText.exitCode, 0);
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const QString shown = QString::fromUtf8(helpText.out);
    if (language.startsWith(u"zh")) {
        QVERIFY2(shown.startsWith(QStringLiteral("用法：vrxnum")), helpText.out.constData());
#ifdef Q_OS_WIN
        QTranslator qt;
        if (!qt.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QSKIP("this Qt for Windows has no Chinese texts of its own (qtbase_zh_CN.qm)");
#endif
        QVERIFY2(!shown.contains(QStringLiteral("Options:")), helpText.out.constData());
    } else {
        QVERIFY2(shown.startsWith(QStringLiteral("Usage: vrxnum")), helpText.out.constData());
        // The full-width digits of the example are no Chinese.
        QVERIFY2(!shown.contains(han), helpText.out.constData());
    }
}

void tst_Cli::localCodePage_data()
{
#ifdef Q_OS_WIN
    QSKIP("a zh_CN.GB18030 locale is made with localedef");
#else
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("error");

    QStringEncoder gb18030("GB18030");
    const auto local = [&gb18030](const QString &text) { return QByteArray(gb18030.encode(text)); };
    QTest::newRow("an argument and the output")
            << QList<QByteArray> { "--add-prefix", local(QStringLiteral("号码")), "in.txt" }
            << local(QStringLiteral("号码张三\n")) << QByteArray();
    QTest::newRow("a file name and a message")
            << QList<QByteArray> { local(QStringLiteral("名单.txt")) } << QByteArray()
            << local(QStringLiteral("vrxnum: 无法打开 '名单.txt'：此文件或目录不存在\n"));
    QTest::newRow("help") << QList<QByteArray> { "--help" }
                          << local(QStringLiteral("用法：vrxnum [步骤...] [选项...] [INPUT...]\n"))
                          << QByteArray();
#endif
}

// A zh_CN.GB18030 locale: what Qt would take for UTF-8 is read and written in GB18030.
void tst_Cli::localCodePage()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, error);

    static QTemporaryDir locales;
    QVERIFY(locales.isValid());
    const QProcessEnvironment environment
            = generatedLocale(locales.path(), QStringLiteral("zh_CN.GB18030"));
    if (environment.isEmpty())
        QSKIP("The locale zh_CN.GB18030 cannot be generated here (localedef or its sources are "
              "missing)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in.txt")), QStringLiteral("张三\n").toUtf8()));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProcessEnvironment(environment);
    const Result result = runToolWithBytes(arguments, &process);
    QCOMPARE(result.err, error);
    if (arguments.first() == "--help")
        QVERIFY2(result.out.startsWith(out), result.out.constData());
    else
        QCOMPARE(result.out, out);
}

void tst_Cli::parallelPipe_data()
{
#ifdef Q_OS_WIN
    QSKIP("GNU parallel and /bin/sh");
#else
    QTest::addColumn<bool>("gbk");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("UTF-8, copied") << false << QStringList();
    QTest::newRow("UTF-8, extract-num") << false << QStringList { QStringLiteral("--extract-num") };
    QTest::newRow("GBK, copied") << true << QStringList();
    QTest::newRow("GBK, normalize-num")
            << true << QStringList { QStringLiteral("--normalize-num") };
#endif
}

// The README's recipe: pieces cut at line ends and read each on its own give what one run gives.
void tst_Cli::parallelPipe()
{
    QFETCH(bool, gbk);
    QFETCH(QStringList, steps);

    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (scripts/setup.sh installs it)");
    QByteArray input = mixedInput(100000);
    if (gbk)
        input = QStringEncoder("GB18030").encode(QString::fromUtf8(input));
    const QString inputFile = m_dir.filePath(QStringLiteral("pieces.txt"));
    QVERIFY(writeFile(inputFile, input));
    const Result whole = runTool(steps + QStringList { inputFile });
    QCOMPARE(whole.exitCode, 0);

    QProcess shell;
    const QStringList script {
        QStringLiteral("-c"),
        QStringLiteral("parallel --will-cite --pipe -k --block 256k \"$0\" \"$@\" < '%1'")
                .arg(inputFile),
        QStringLiteral(VRXNUM_EXECUTABLE)
    };
    shell.start(QStringLiteral("/bin/sh"), script + steps);
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.exitCode(), 0);
    const QByteArray pieces = shell.readAllStandardOutput();
    QCOMPARE(pieces.size(), whole.out.size());
    QVERIFY(pieces == whole.out);
}

void tst_Cli::needsNoGui()
{
#ifdef Q_OS_WIN
    QSKIP("the libraries are listed by ldd");
#else
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { QStringLiteral(VRXNUM_EXECUTABLE) });
    if (!ldd.waitForFinished() || ldd.exitCode() != 0)
        QSKIP("ldd is not available");
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY(libraries.contains("libQt6Core"));
    QVERIFY2(!libraries.contains("libQt6Gui"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Widgets"), libraries.constData());

    QProcess noDisplay;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    noDisplay.setProcessEnvironment(environment);
    const Result result = runTool({ QStringLiteral("--count") }, "a\n", &noDisplay);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("1\n"));
#endif
}

namespace {

// The tool in the language given, as LANG sets it.
Result runToolIn(const QString &language, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), language);
    process.setProcessEnvironment(environment);
    return runTool(arguments, input, &process);
}

// Numbers of every kind, written as customers' lists have them: voice, unassigned (140, 154,
// 17413), data-only (149), satellite (1349, 1749, 17406), one without a known region, and lines
// that are none.
const QByteArray planInput = "张三 13800138000\n"
                             "14012345678, 15412345678 +86 149 1234 5678\n"
                             "13490001234 17490000000 17406000000 17413000000\n"
                             "19912345678\n"
                             "order 138001380001234\n"
                             "\n"
                             "13400001234\n";

} // namespace

void tst_Cli::numberingPlanSteps_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("out");

    const QString english = QStringLiteral("C.UTF-8");
    const QString chinese = QStringLiteral("zh_CN.UTF-8");
    const QString extract = QStringLiteral("--extract-num");
    QTest::newRow("valid-num keeps calls and SMS")
            << english << QStringList { extract, QStringLiteral("--valid-num") }
            << QByteArray("13800138000\n19912345678\n13400001234\n");
    QTest::newRow("valid-num-all keeps data-only and satellite too")
            << english << QStringList { extract, QStringLiteral("--valid-num-all") }
            << QByteArray("13800138000\n14912345678\n13490001234\n17490000000\n17406000000\n"
                          "19912345678\n13400001234\n");
    QTest::newRow("valid-num drops lines that are more than a number")
            << english << QStringList { QStringLiteral("--valid-num") }
            << QByteArray("19912345678\n13400001234\n");
    QTest::newRow("classify, English names")
            << english
            << QStringList { extract, QStringLiteral("--valid-num"), QStringLiteral("--classify") }
            << QByteArray("13800138000\tChina Mobile\tBeijing\tBeijing\n"
                          "19912345678\tChina Telecom\t\t\n"
                          "13400001234\tChina Mobile\tJiangsu\tWuxi\n");
    QTest::newRow("classify, Chinese names, fields empty where none is known")
            << chinese << QStringList { extract, QStringLiteral("--classify") }
            << QStringLiteral("13800138000\t中国移动\t北京市\t北京市\n"
                              "14012345678\t\t\t\n"
                              "15412345678\t\t\t\n"
                              "14912345678\t中国电信\t\t\n"
                              "13490001234\t中国卫通\t北京市\t北京市\n"
                              "17490000000\t中国交通通信信息中心\t\t\n"
                              "17406000000\t工业和信息化部应急通信保障中心\t\t\n"
                              "17413000000\t\t\t\n"
                              "19912345678\t中国电信\t\t\n"
                              "13400001234\t中国移动\t江苏省\t无锡市\n")
                       .toUtf8();
    QTest::newRow("classify on lines that are not numbers alone, CR LF")
            << english << QStringList { QStringLiteral("--classify"), QStringLiteral("--crlf") }
            << QStringLiteral("张三 13800138000\t\t\t\r\n"
                              "14012345678, 15412345678 +86 149 1234 5678\t\t\t\r\n"
                              "13490001234 17490000000 17406000000 17413000000\t\t\t\r\n"
                              "19912345678\tChina Telecom\t\t\r\n"
                              "order 138001380001234\t\t\t\r\n"
                              "\t\t\t\r\n"
                              "13400001234\tChina Mobile\tJiangsu\tWuxi\r\n")
                       .toUtf8();
    QTest::newRow("classify before another step")
            << english
            << QStringList { extract, QStringLiteral("--valid-num"), QStringLiteral("--classify"),
                             QStringLiteral("--add-suffix"), QStringLiteral(";") }
            << QByteArray("13800138000\tChina Mobile\tBeijing\tBeijing;\n"
                          "19912345678\tChina Telecom\t\t;\n"
                          "13400001234\tChina Mobile\tJiangsu\tWuxi;\n");
    QTest::newRow("after dedup, in order")
            << english
            << QStringList { extract, QStringLiteral("--dedup"), QStringLiteral("--valid-num"),
                             QStringLiteral("--crlf") }
            << QByteArray("13800138000\r\n19912345678\r\n13400001234\r\n");
}

void tst_Cli::numberingPlanSteps()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);

    const Result result = runToolIn(language, arguments, planInput);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
}

void tst_Cli::stats_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rows"); // the cells of each line, joined by |

    const QString english = QStringLiteral("C.UTF-8");
    const QString extract = QStringLiteral("--extract-num");
    const QString stats = QStringLiteral("--stats");
    // Each line of the input 2000 times: many blocks, whose tallies add up.
    const QStringList all = {
        QStringLiteral("Carrier|Lines"),
        QStringLiteral("China Mobile|4000"),
        QStringLiteral("China Telecom|4000"),
        QStringLiteral("China Satcom|2000"),
        QStringLiteral("China Transport Telecommunication and Information Center|2000"),
        QStringLiteral("MIIT Emergency Communication Support Center|2000"),
        QStringLiteral("(no valid number)|6000"),
        QStringLiteral("Total|20000"),
        QString(),
        QStringLiteral("Province|Lines"),
        QStringLiteral("Beijing|4000"),
        QStringLiteral("Jiangsu|2000"),
        QStringLiteral("(unknown)|14000"),
        QStringLiteral("Total|20000"),
    };
    QTest::newRow("by carrier and province, most first, the unknown last")
            << english << QStringList { extract, stats } << all;
    QTest::newRow("classified lines count by their number")
            << english << QStringList { extract, QStringLiteral("--classify"), stats } << all;
    QTest::newRow("with the lines valid-num dropped")
            << english << QStringList { extract, QStringLiteral("--valid-num"), stats }
            << QStringList {
                   QStringLiteral("Carrier|Lines|Dropped"),
                   QStringLiteral("China Mobile|4000|0"),
                   QStringLiteral("China Telecom|2000|2000"),
                   QStringLiteral("China Satcom|0|2000"),
                   QStringLiteral(
                           "China Transport Telecommunication and Information Center|0|2000"),
                   QStringLiteral("MIIT Emergency Communication Support Center|0|2000"),
                   QStringLiteral("(no valid number)|0|6000"),
                   QStringLiteral("Total|6000|14000"),
                   QString(),
                   QStringLiteral("Province|Lines|Dropped"),
                   QStringLiteral("Beijing|2000|2000"),
                   QStringLiteral("Jiangsu|2000|0"),
                   QStringLiteral("(unknown)|2000|12000"),
                   QStringLiteral("Total|6000|14000"),
               };
    QTest::newRow("after a dedup, in order: each number once")
            << english
            << QStringList { extract, QStringLiteral("--dedup"), QStringLiteral("--valid-num-all"),
                             stats }
            << QStringList {
                   QStringLiteral("Carrier|Lines|Dropped"),
                   QStringLiteral("China Mobile|2|0"),
                   QStringLiteral("China Telecom|2|0"),
                   QStringLiteral("China Satcom|1|0"),
                   QStringLiteral("China Transport Telecommunication and Information Center|1|0"),
                   QStringLiteral("MIIT Emergency Communication Support Center|1|0"),
                   QStringLiteral("(no valid number)|0|3"),
                   QStringLiteral("Total|7|3"),
                   QString(),
                   QStringLiteral("Province|Lines|Dropped"),
                   QStringLiteral("Beijing|2|0"),
                   QStringLiteral("Jiangsu|1|0"),
                   QStringLiteral("(unknown)|4|3"),
                   QStringLiteral("Total|7|3"),
               };
    QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8") << QStringList { extract, stats }
                             << QStringList {
                                    QStringLiteral("运营商|行数"),
                                    QStringLiteral("中国移动|4000"),
                                    QStringLiteral("中国电信|4000"),
                                    QStringLiteral("中国卫通|2000"),
                                    QStringLiteral("中国交通通信信息中心|2000"),
                                    QStringLiteral("工业和信息化部应急通信保障中心|2000"),
                                    QStringLiteral("（非有效号码）|6000"),
                                    QStringLiteral("合计|20000"),
                                    QString(),
                                    QStringLiteral("省份|行数"),
                                    QStringLiteral("北京市|4000"),
                                    QStringLiteral("江苏省|2000"),
                                    QStringLiteral("（未知）|14000"),
                                    QStringLiteral("合计|20000"),
                                };
}

void tst_Cli::stats()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);

    QByteArray input;
    for (int i = 0; i < 2000; ++i)
        input += planInput;
    const Result result = runToolIn(language, arguments, input);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
    QCOMPARE(lines.constLast(), QString());
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    QStringList cells;
    for (const QString &line : lines.first(lines.size() - 1))
        cells << line.split(gap).join(u'|');
    QCOMPARE(cells, rows);

    // The columns line up on a terminal, where a Chinese character takes two.
    const auto columns = [](const QString &text) {
        int count = 0;
        for (QChar c : text)
            count += c.unicode() >= 0x1100 ? 2 : 1;
        return count;
    };
    for (const QString &line : lines) {
        if (line.isEmpty())
            break;
        QCOMPARE(columns(line), columns(lines.first()));
    }
}

void tst_Cli::numberingPlanNamed()
{
    const Result version = runTool({ QStringLiteral("--version") });
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.contains("\nnumbering plan: libphonenumber 8."), version.out.constData());

    const Result help = runToolIn(QStringLiteral("C.UTF-8"), { QStringLiteral("--help") }, {});
    QVERIFY2(QString::fromUtf8(help.out).simplified().contains(
                     QStringLiteral("The carrier is the one the segment was given to, not "
                                    "necessarily today's")),
             help.out.constData());

    const Result both = runTool({ QStringLiteral("--count"), QStringLiteral("--stats") });
    QCOMPARE(both.exitCode, 2);
    QCOMPARE(both.out, QByteArray());
    QVERIFY(both.err.contains("--count and --stats"));
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
