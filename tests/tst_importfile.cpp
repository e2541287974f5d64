/*
 * Runs whole imports on the worker's own thread and checks which signals come out, what they carry
 * and what the model holds afterwards. Each test gets a fresh folder and a fresh worker; it
 * connects its spies first, then runs the import to its end, delivers the queued calls and only
 * then compares. Where an import is expected to fail or stop, the model is given a list
 * beforehand, so that a list wrongly cleared or replaced shows up. Device factory, memory probes
 * and memory releaser are swapped through ImportFilePrivate before the start, to bring about
 * conditions that real files cannot give reliably.
 */
#include "common/systemmemory.h"
#include "files/importfile.h"
#include "files/importfile_p.h"
#include "model/numbermodel.h"
#include "support/heldstart.h"
#include "support/messagecapture.h"
#include "support/taskends.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>
#include <new>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

// Reads numbers, and fails the way an allocation that failed does after some reads.
class ExhaustingDevice : public QIODevice
{
public:
    // The reads are counted from zero: with failingRead 1 the first call of readData succeeds and
    // the second one throws.
    explicit ExhaustingDevice(int failingRead) : m_failingRead(failingRead) { }

    // 1000 lines of 13 bytes: twelve digits and the line end that readData puts at every
    // thirteenth place.
    qint64 size() const override { return 1000 * 13; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The count goes up before the throw, so only this one call fails; a later read would
        // deliver bytes again.
        if (m_reads++ == m_failingRead)
            throw std::bad_alloc();
        // Each byte depends on its offset alone, so a second pass over the device reads the same
        // text. Offsets 0 to 11 give 0 to 9, 0 and 1, offset 12 gives the line end, and offset 13
        // starts the next line with a 3.
        qint64 done = 0;
        for (; done < maxSize && pos() + done < size(); ++done)
            data[done] = (pos() + done) % 13 == 12 ? '\n' : char('0' + (pos() + done) % 10);
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const int m_failingRead;
    int m_reads = 0;
};

// Only line ends, as many as asked for, and nothing else.
class LineEndsDevice : public QIODevice
{
public:
    // The content is made up on the fly, so a count beyond two thousand million costs neither disk
    // space nor memory.
    explicit LineEndsDevice(qint64 count) : m_count(count) { }

    qint64 size() const override { return m_count; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Near the end only the bytes that remain are given, and at the end none, so the device
        // never yields more than size() promises.
        const qint64 done = qMin(maxSize, m_count - pos());
        memset(data, '\n', size_t(done));
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const qint64 m_count;
};

// Runs one import to its end and delivers what the worker queued for the model's thread.
void runImport(ImportFile &worker, const QString &fileName)
{
    worker.setFileName(fileName);
    worker.start();
    // If the wait runs out, QVERIFY leaves only this function; the calling test goes on to its own
    // comparisons.
    QVERIFY(worker.wait(30000));
    // No event loop runs in the tests, so calls queued from the worker's thread would otherwise
    // stay undelivered.
    QCoreApplication::sendPostedEvents();
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each row where a
// test has data. A function ending in _data runs before init() has made the folder for its rows,
// which is why rows hold bare names or a placeholder and the test itself builds the full path.
class tst_ImportFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    // Qt Test runs the slots in the order they are declared here, so this one must stay ahead of
    // the other tests.
    void deliversModelToAnotherThread();
    void importsFile_data();
    void importsFile();
    void secondImportKeepsTheModel();
    void unreadableFileKeepsTheList_data();
    void unreadableFileKeepsTheList();
    void readErrorIsReported();
    void refusesOtherThanRegularFiles_data();
    void refusesOtherThanRegularFiles();
    void refusesWhatMemoryCannotHold_data();
    void refusesWhatMemoryCannotHold();
    void refusedUnderAddressSpaceLimit();
    void refusesMoreLinesThanAListHolds();
    void refusesWhatIsNotText_data();
    void refusesWhatIsNotText();
    void outOfMemoryKeepsTheList_data();
    void outOfMemoryKeepsTheList();
    void stopBeforeRunDoesNothing_data();
    void stopBeforeRunDoesNothing();
    void stopThenStart_data();
    void stopThenStart();
    void finishedOnceOnEveryPath_data();
    void finishedOnceOnEveryPath();

private:
    // Gives the full path of the written file, or an empty string when writing failed.
    QString writeFile(const QString &name, const QByteArray &data);

    // Renewed for every row, so a file or FIFO made by one row cannot be found by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ImportFile> m_worker;
};

void tst_ImportFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_worker = std::make_unique<ImportFile>();
}

void tst_ImportFile::cleanup()
{
    // The worker never frees its model; whoever holds it last does.
    delete m_worker->model();
    // The model is reached through the worker, so the worker may go only after the model has been
    // deleted.
    m_worker.reset();
    m_dir.reset();
}

QString tst_ImportFile::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_dir->filePath(name);
    // The leading colons pick the free helper; without them the name would mean this member
    // function.
    return ::writeFile(path, data) ? path : QString();
}

// First, so that nothing in this process has named the model type yet: the worker alone must
// make its signal deliverable to a receiver on another thread.
void tst_ImportFile::deliversModelToAnotherThread()
{
    const QString path = writeFile(QStringLiteral("list.txt"), "a\nb\n");
    QObject receiver;
    // Stays null if the queued call cannot be delivered, and the comparison at the end then fails.
    NumberModel *delivered = nullptr;
    // The receiver lives on the test's thread and the signal comes from the worker's, so the
    // connection queues the call, and queueing needs the argument's type to be registered. The
    // lambda runs only when runImport() sends the posted events.
    connect(m_worker.get(), &ImportFile::dataRead, &receiver,
            [&](NumberModel *model) { delivered = model; });

    runImport(*m_worker, path);

    QCOMPARE(delivered, m_worker->model());
}

void tst_ImportFile::importsFile_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    // Neither the CR nor an empty line after the last line end may reach the list.
    QTest::newRow("three lines") << QByteArray("a\r\nb\r\nc\r\n")
                                 << QStringList { QStringLiteral("a"), QStringLiteral("b"),
                                                  QStringLiteral("c") };
    // An empty file is a successful import of no lines: the test still expects one dataRead and no
    // openFailed.
    QTest::newRow("empty file") << QByteArray() << QStringList();

    const QStringList many = numberedLines(1234, QStringLiteral("13800%1"), 6);
    QTest::newRow("1234 lines") << utf8Lines(many) << many;
}

void tst_ImportFile::importsFile()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    // The name has characters outside ASCII, so finding the file also depends on the path being
    // encoded properly.
    const QString path = writeFile(QStringLiteral(u"号码.txt"), data);
    QVERIFY(!path.isEmpty());
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy openFailed(m_worker.get(), &ImportFile::openFailed);

    runImport(*m_worker, path);

    QCOMPARE(dataRead.size(), 1);
    QCOMPARE(dataRead.at(0).at(0).value<NumberModel *>(), m_worker->model());
    QCOMPARE(openFailed.size(), 0);
    QCOMPARE(m_worker->model()->getNumberList(), expected);
    // The model shows its rows in batches: right after an import rowCount() is at most BatchSize,
    // while getNumberList() already returns the whole list.
    QCOMPARE(m_worker->model()->rowCount(), qMin(int(expected.size()), NumberModel::BatchSize));
}

void tst_ImportFile::secondImportKeepsTheModel()
{
    NumberModel *model = m_worker->model();
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);

    runImport(*m_worker, writeFile(QStringLiteral("first.txt"), "a\nb\nc\nd\n"));
    // The second file is shorter than the first, so lines appended to the old list, or left over
    // from it, would show in the comparison.
    runImport(*m_worker, writeFile(QStringLiteral("second.txt"), "x\ny\n"));

    QCOMPARE(dataRead.size(), 2);
    // Same pointer as before the first import: a view that holds the model needs no new one after
    // a further import.
    QCOMPARE(dataRead.at(1).at(0).value<NumberModel *>(), model);
    QCOMPARE(m_worker->model(), model);
    QCOMPARE(model->getNumberList(), (QStringList { QStringLiteral("x"), QStringLiteral("y") }));
}

void tst_ImportFile::unreadableFileKeepsTheList_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing file") << QStringLiteral("missing.txt");
    QTest::newRow("directory") << QStringLiteral("folder.txt");
}

void tst_ImportFile::unreadableFileKeepsTheList()
{
    QFETCH(QString, name);

    // Made for both rows; missing.txt is never created, which is what the other row relies on.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt")));
    const QString path = m_dir->filePath(name);
    const QStringList previous { QStringLiteral("13800000000"), QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy openFailed(m_worker.get(), &ImportFile::openFailed);

    // The logged time has whole seconds only, so the bounds are widened by one second on both
    // sides. An import at 12:00:00.700 logs 12:00:00, which would lie before an unwidened lower
    // bound.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const MessageCapture log;
    runImport(*m_worker, path);
    // Copied as soon as the import is over, so that only its own messages are judged.
    const QList<CapturedMessage> logMessages = log.messages();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(m_worker->model()->getNumberList(), previous);
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(openFailed.size(), 1);
    QCOMPARE(openFailed.at(0).at(0).toString(), path);
    const QString reason = openFailed.at(0).at(1).toString();
    QVERIFY(!reason.isEmpty());

    QCOMPARE(logMessages.size(), 1);
    QCOMPARE(logMessages.at(0).type, QtDebugMsg);
    // Two quoted fields, each followed by one space, the last one included: first the time, then
    // the reason. Anything before or after them makes the match fail.
    static const QRegularExpression format(
            QStringLiteral(R"re(^"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)" "(.*)" $)re"));
    const QRegularExpressionMatch match = format.match(logMessages.at(0).text);
    QVERIFY2(match.hasMatch(), qPrintable(logMessages.at(0).text));
    const QDateTime stamp
            = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(stamp >= before && stamp <= after);
    // The log and the signal must give the same reason, word for word.
    QCOMPARE(match.captured(2), reason);
}

// The file opens, and the first read fails: the worker must say that reading failed, not that all
// went well, and keep the list.
void tst_ImportFile::readErrorIsReported()
{
#ifdef Q_OS_LINUX
    // Linux lets a process open its own memory as a file, but reading starts at address 0, where
    // normally nothing is mapped, so the first read returns an error.
    const QString path = QStringLiteral("/proc/self/mem");
    m_worker->model()->setNumberList({ QStringLiteral("old") });
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy openFailed(m_worker.get(), &ImportFile::openFailed);
    QSignalSpy readFailed(m_worker.get(), &ImportFile::readFailed);

    const MessageCapture log;
    runImport(*m_worker, path);

    QCOMPARE(dataRead.size(), 0);
    // The open succeeded, so the failure must come as readFailed and not as openFailed.
    QCOMPARE(openFailed.size(), 0);
    QCOMPARE(readFailed.size(), 1);
    QCOMPARE(readFailed.at(0).at(0).toString(), path);
    QVERIFY(!readFailed.at(0).at(1).toString().isEmpty());
    QCOMPARE(m_worker->model()->getNumberList(), QStringList { QStringLiteral("old") });
    QCOMPARE(log.messages().size(), 1);
#else
    QSKIP("Needs a file that opens but cannot be read");
#endif
}

void tst_ImportFile::refusesOtherThanRegularFiles_data()
{
    QTest::addColumn<QString>("path"); // "<dir>" stands for the test's folder

    // Opening a FIFO for reading waits until someone opens it for writing, so a worker that simply
    // opened it would hang until the wait runs out.
    QTest::newRow("FIFO without a writer") << "<dir>/fifo";
    // Reading it would never come to an end, so it has to be turned away by its kind and not by
    // its content.
    QTest::newRow("endless device") << "/dev/zero";
}

void tst_ImportFile::refusesOtherThanRegularFiles()
{
    QFETCH(QString, path);

#ifdef Q_OS_UNIX
    // Made in every row, because each has a new folder; the row for the device simply does not use
    // it.
    QCOMPARE(mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    // The folder's name is known only now, since the rows were set up before init() ran.
    path.replace(QLatin1String("<dir>"), m_dir->path());
    if (!QFileInfo::exists(path))
        QSKIP("No such file here");
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy openFailed(m_worker.get(), &ImportFile::openFailed);

    const MessageCapture log;
    runImport(*m_worker, path);

    QCOMPARE(openFailed.size(), 1);
    QCOMPARE(openFailed.at(0).at(1).toString(), QStringLiteral("不是普通文件"));
    QCOMPARE(m_worker->model()->getNumberList(), previous);
#else
    QSKIP("Needs FIFOs");
#endif
}

void tst_ImportFile::refusesWhatMemoryCannotHold_data()
{
    QTest::addColumn<qint64>("available");
    // All the memory there is, an eighth of which stays available if the memory held for later
    // can make it so.
    QTest::addColumn<std::optional<qint64>>("total");
    // What the memory held for later gives, and what it was asked for: required and wanted.
    QTest::addColumn<qint64>("freed");
    // An empty list means that the releaser must not be called at all.
    QTest::addColumn<QList<qint64>>("asked");
    QTest::addColumn<bool>("refused");

    using Total = std::optional<qint64>;
    using Asked = QList<qint64>;
    // 1000 lines of 11 digits and CR LF: 72,000 + 26,000 bytes.
    QTest::newRow("less than needed")
            << qint64(97000) << Total() << qint64(0) << Asked { 1000, 1000 } << true;
    // 1,000 bytes are lacking as in the row before, but 1,500 come back: 97,000 + 1,500 = 98,500
    // covers the 98,000 needed.
    QTest::newRow("less than needed, room made")
            << qint64(97000) << Total() << qint64(1500) << Asked { 1000, 1000 } << false;
    // No total is known here, so no headroom is wanted, and 99,000 bytes cover the 98,000 without
    // any release.
    QTest::newRow("enough") << qint64(99000) << Total() << qint64(0) << Asked() << false;
    // An eighth of 800,000 is 100,000, so 98,000 + 100,000 = 198,000 are wanted and 99,000 of them
    // are lacking. Nothing is strictly required, so the import goes on although nothing was
    // released.
    QTest::newRow("enough, short of the headroom")
            << qint64(99000) << Total(800000) << qint64(0) << Asked { 0, 99000 } << false;
    // 98,000 - 97,000 = 1,000 are required and 198,000 - 97,000 = 101,000 wanted. With nothing
    // released the required part stays open, and that alone decides the refusal.
    QTest::newRow("short of both")
            << qint64(97000) << Total(800000) << qint64(0) << Asked { 1000, 101000 } << true;
    // Exactly the 198,000 wanted: the bound itself is enough, and the releaser is left alone.
    QTest::newRow("enough with the headroom")
            << qint64(198000) << Total(800000) << qint64(0) << Asked() << false;
}

void tst_ImportFile::refusesWhatMemoryCannotHold()
{
    QFETCH(qint64, available);
    QFETCH(std::optional<qint64>, total);
    QFETCH(qint64, freed);
    QFETCH(QList<qint64>, asked);
    QFETCH(bool, refused);

    QByteArray data;
    // The numbers run from 13800000000 to 13800000999, all of eleven digits, so every line has 13
    // bytes and the file 13,000.
    for (int i = 0; i < 1000; ++i)
        data += QByteArray::number(13800000000LL + i) + "\r\n";
    const QString path = writeFile(QStringLiteral("list.txt"), data);
    // The figures in the rows are built on this estimate. If the formula changes, this fails first
    // and shows that the rows have to be worked out again.
    QCOMPARE(ImportFile::estimatedMemory(1000, data.size(), 1), 98000);
    // Left empty when the row has no total, so that the worker gets no figure to work out a
    // headroom from.
    ImportFilePrivate::MemoryProbe totalProbe;
    if (total)
        totalProbe = [total] { return total; };
    ImportFilePrivate::get(m_worker.get())
            ->setMemoryProbe([available] { return available; }, totalProbe);
    // Filled in while the import runs and read only after runImport() has waited for its end.
    QList<qint64> askedFor;
    ImportFilePrivate::get(m_worker.get())->memoryReleaser
            = [&askedFor, freed](qint64 required, qint64 wanted) {
                  askedFor = { required, wanted };
                  return freed;
              };
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy refusals(m_worker.get(), &ImportFile::refused);

    const MessageCapture log;
    runImport(*m_worker, path);

    QCOMPARE(askedFor, asked);
    QCOMPARE(refusals.size(), refused ? 1 : 0);
    QCOMPARE(dataRead.size(), refused ? 0 : 1);
    if (refused) {
        // The 98,000 bytes needed appear as 1 MB and the 97,000 available as 0 MB, so even at this
        // small scale the message does not show two equal figures.
        QCOMPARE(refusals.at(0).at(0).toString(),
                 QStringLiteral("文件“%1”需要约1 MB内存，当前可用0 MB，无法导入")
                         .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(m_worker->model()->getNumberList(), previous);
    } else {
        QCOMPARE(m_worker->model()->getNumberCount(), 1000);
    }
}

// Under ulimit -v the room the limit leaves counts, not the machine's free memory: the import is
// refused up front instead of failing for want of memory part way.
void tst_ImportFile::refusedUnderAddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space; a limit on it would end it");
#endif
#ifdef Q_OS_UNIX
    // About 190 MB as a list.
    QByteArray data;
    // Two million lines of 12 bytes make a file of 24 MB. At 72 bytes a line and two for each byte
    // of text that is 144 + 48 = 192 million bytes as a list.
    for (int i = 0; i < 2000000; ++i)
        data += QByteArray::number(13800000000LL + i) + '\n';
    const QString path = writeFile(QStringLiteral("list.txt"), data);
    // The text is given up before the size of the process is measured; otherwise room freed later
    // would add to what the limit leaves.
    data.clear();
    data.squeeze();
    m_worker->model()->setNumberList({ QStringLiteral("keep me") });
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy refusals(m_worker.get(), &ImportFile::refused);
    QSignalSpy readFailures(m_worker.get(), &ImportFile::readFailed);

    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // Taken as bytes in the sum for the limit below.
    const std::optional<qint64> used = SystemMemory::kibibyteField(status.readAll(), "VmSize");
    QVERIFY(used);
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit limit = previous;
    // Leaves 128 MiB, about 134 million bytes, on top of what is in use: less than the 192 million
    // the list needs, but some room to start the thread and look at the file.
    limit.rlim_cur = rlim_t(*used + 128 * 1024 * 1024);
    // A tighter limit already in force would make the call below raise it instead of lowering it,
    // and the room left would not be the one planned.
    if (previous.rlim_cur != RLIM_INFINITY && previous.rlim_cur < limit.rlim_cur)
        QSKIP("The address space is limited more tightly already");
    const MessageCapture log;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // special rights.
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
    runImport(*m_worker, path);
    // Put back before the first comparison, because a failing one leaves the function and the
    // limit would then hold for all later tests.
    setrlimit(RLIMIT_AS, &previous);

    QCOMPARE(readFailures.size(), 0);
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(refusals.size(), 1);
    const QString message = refusals.at(0).at(0).toString();
    // Only the start is compared, as the available figure differs from run to run.
    QVERIFY2(message.startsWith(QStringLiteral("文件“%1”需要约").arg(path)), qPrintable(message));
    QCOMPARE(m_worker->model()->getNumberList(), QStringList { QStringLiteral("keep me") });
#else
    QSKIP("Needs an address space limit");
#endif
}

// The form counts its rows in ints: a file of more lines is refused before it is read, whatever
// the memory would allow.
void tst_ImportFile::refusesMoreLinesThanAListHolds()
{
    // 2147483647 + 1, worked out in 64 bits because the sum does not fit an int. Being static, it
    // can be used in the lambda below without a capture.
    static constexpr qint64 lines = qint64(std::numeric_limits<int>::max()) + 1;
    ImportFilePrivate::get(m_worker.get())->deviceFactory
            = [](const QString &) { return std::make_unique<LineEndsDevice>(lines); };
    // Reports 2^50 bytes as available, so that memory cannot be the reason for the refusal.
    ImportFilePrivate::get(m_worker.get())->setMemoryProbe([] {
        return std::optional<qint64>(qint64(1) << 50);
    });
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy refused(m_worker.get(), &ImportFile::refused);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy finished(m_worker.get(), &ImportFile::finished);

    // Two GiB pass through the census first: slow in a sanitizer's build on a busy machine.
    m_worker->setFileName(QStringLiteral("many.txt"));
    // Started by hand because runImport() waits only 30 seconds; here up to ten minutes are
    // allowed.
    m_worker->start();
    QVERIFY(m_worker->wait(600000));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral(
                     "文件“many.txt”有2147483648行，超过列表最多可容纳的2147483647行，无法导入"));
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(m_worker->model()->getNumberList(), previous);
    QCOMPARE(finished.size(), 1);
    const auto result = finished.at(0).at(0).value<TaskResult>();
    QCOMPARE(result.code(), TaskResult::Code::TooManyLines);
    // The count must arrive in full, as 2147483648, which an int could not carry.
    QCOMPARE(result.lineCount(), lines);
}

void tst_ImportFile::refusesWhatIsNotText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("what");
    // The lengths are given because the data holds zero bytes; made from the bare literal, the
    // array would end at the first of them.
    QTest::newRow("spreadsheet") << QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14)
                                 << QStringLiteral("ZIP格式的文件（如Excel的.xlsx、Word的.docx）");
    QTest::newRow("old spreadsheet")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12)
            << QStringLiteral("Office 97-2003文档（如Excel的.xls、Word的.doc）");
    QTest::newRow("binary data") << QByteArray("1380\0\0\0x\0y\n", 11)
                                 << QStringLiteral("二进制数据");
}

// A file that is surely not text is named for what it looks like, and the list stays.
void tst_ImportFile::refusesWhatIsNotText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, what);

    // Every row uses the same name, so the differing descriptions can come only from the bytes and
    // not from the extension.
    const QString path = writeFile(QStringLiteral("客户.xlsx"), bytes);
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy refused(m_worker.get(), &ImportFile::refused);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);

    runImport(*m_worker, path);

    QCOMPARE(refused.size(), 1);
    // Both values go into one call of arg(), which fills them in together; a percent sign and
    // digit in the path are thus not taken for a placeholder.
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral("文件“%1”不是文本文件，看起来是%2。请在原来的程序中把它另存为文本文件"
                            "（.txt）或CSV文件后再导入。")
                     .arg(QDir::toNativeSeparators(path), what));
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(m_worker->model()->getNumberList(), previous);
}

void tst_ImportFile::outOfMemoryKeepsTheList_data()
{
    QTest::addColumn<int>("failingRead");

    // Counted from zero: 1 lets one read pass and throws in the second, 4 throws in the fifth.
    // Which stage that hits depends on how the worker divides its reads, so a change there may
    // call for other figures.
    QTest::newRow("while counting") << 1;
    QTest::newRow("while splitting") << 4;
}

// An allocation that fails on the worker's thread must end the import, not the host.
void tst_ImportFile::outOfMemoryKeepsTheList()
{
    QFETCH(int, failingRead);

    // The factory ignores the name, so the text comes from the device and not from the small file
    // written below.
    ImportFilePrivate::get(m_worker.get())->deviceFactory = [failingRead](const QString &) {
        return std::make_unique<ExhaustingDevice>(failingRead);
    };
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy readFailed(m_worker.get(), &ImportFile::readFailed);

    const MessageCapture log;
    runImport(*m_worker, writeFile(QStringLiteral("list.txt"), "a\n"));

    QCOMPARE(readFailed.size(), 1);
    // The exception must have been caught on the worker's thread and turned into this reason; one
    // that left the thread would end the whole process.
    QCOMPARE(readFailed.at(0).at(1).toString(), QStringLiteral("内存不足"));
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(m_worker->model()->getNumberList(), previous);
}

void tst_ImportFile::stopBeforeRunDoesNothing_data()
{
    QTest::addColumn<bool>("fileExists");

    // Without the stop this row would emit dataRead and the next one openFailed, so silence in
    // both shows that the import did not even begin.
    QTest::newRow("readable file") << true;
    QTest::newRow("missing file") << false;
}

// A stop between start() and the first step of the import: nothing is opened, read or reported.
void tst_ImportFile::stopBeforeRunDoesNothing()
{
    QFETCH(bool, fileExists);

    const QString path = fileExists ? writeFile(QStringLiteral("list.txt"), "a\nb\n")
                                    : m_dir->filePath(QStringLiteral("missing.txt"));
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);
    QSignalSpy openFailed(m_worker.get(), &ImportFile::openFailed);

    m_worker->setFileName(path);
    // The stop is issued once start() has been called but before the import takes its first step,
    // a moment that a plain start() followed by stop() could miss.
    startHeld(*m_worker, [this] { m_worker->stop(); });
    QVERIFY(m_worker->wait(30000));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(m_worker->model()->getNumberList(), previous);
    QCOMPARE(dataRead.size(), 0);
    QCOMPARE(openFailed.size(), 0);
}

void tst_ImportFile::stopThenStart_data()
{
    QTest::addColumn<bool>("stopATask");
    QTest::newRow("stop while idle") << false;
    QTest::newRow("import stopped before it began") << true;
}

// A host that cancels an import and imports again gets its list.
void tst_ImportFile::stopThenStart()
{
    QFETCH(bool, stopATask);

    const QString path = writeFile(QStringLiteral("list.txt"), "a\nb\n");
    if (stopATask) {
        m_worker->setFileName(path);
        startHeld(*m_worker, [this] { m_worker->stop(); });
        QVERIFY(m_worker->wait(30000));
    } else {
        // A stop with nothing to stop must not be remembered and end the next import.
        m_worker->stop();
    }
    // Set up only after the stopped import, so it counts just the two that follow.
    QSignalSpy dataRead(m_worker.get(), &ImportFile::dataRead);

    runImport(*m_worker, path);
    // A second run shows that the stop has not merely been put off by one import.
    runImport(*m_worker, path);

    QCOMPARE(dataRead.size(), 2);
    QCOMPARE(m_worker->model()->getNumberList(),
             QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
}

void tst_ImportFile::finishedOnceOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    // Empty means that no file is written and only the path is formed.
    QTest::addColumn<QByteArray>("bytes"); // written to path in the temporary folder
    QTest::addColumn<int>("device"); // 0: the file; 2: allocation fails
    QTest::addColumn<qint64>("memory"); // available, or 0 for what the system says
    QTest::addColumn<bool>("stop");
    QTest::addColumn<TaskResult::Code>("code");
    // Must be spelled like the names given to the watches in the test, since the two are compared
    // as text.
    QTest::addColumn<QString>("legacy"); // the signal that goes before, or none

    const QByteArray list = "13812345678\n13912345678\n";
    using Code = TaskResult::Code;
    QTest::newRow("read") << "list.txt" << list << 0 << qint64(0) << false << Code::Done
                          << "dataRead";
    QTest::newRow("missing") << "missing.txt" << QByteArray() << 0 << qint64(0) << false
                             << Code::OpenFailed << "openFailed";
    // The dot leads to the temporary folder itself. The result tells this case apart from a
    // missing file, while the older signal is openFailed for both.
    QTest::newRow("folder") << "." << QByteArray() << 0 << qint64(0) << false
                            << Code::NotRegularFile << "openFailed";
    QTest::newRow("not text") << "list.xlsx" << QByteArray("PK\x03\x04\x14\0\x06\0", 8) << 0
                              << qint64(0) << false << Code::NotText << "refused";
    // Ten bytes are fewer than the 24 of the text itself, so the import is refused.
    QTest::newRow("no room") << "list.txt" << list << 0 << qint64(10) << false
                             << Code::NotEnoughMemory << "refused";
    QTest::newRow("allocation fails")
            << "list.txt" << list << 2 << qint64(0) << false << Code::OutOfMemory << "readFailed";
    // A stopped import has no signal of its own; its end shows only in the final result.
    QTest::newRow("stopped") << "list.txt" << list << 0 << qint64(0) << true << Code::Stopped
                             << QString();
}

// However an import ends, it says so once, last; a host that waits for that never waits for
// ever.
void tst_ImportFile::finishedOnceOnEveryPath()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(int, device);
    QFETCH(qint64, memory);
    QFETCH(bool, stop);
    QFETCH(TaskResult::Code, code);
    QFETCH(QString, legacy);

    const QString fileName = bytes.isEmpty() ? m_dir->filePath(path) : writeFile(path, bytes);
    ImportFilePrivate *const worker = ImportFilePrivate::get(m_worker.get());
    if (device == 2) {
        worker->deviceFactory
                = [](const QString &) { return std::make_unique<ExhaustingDevice>(1); };
    }
    // With 0 no probe is set and the system's own figure applies.
    if (memory > 0)
        worker->setMemoryProbe([memory] { return std::optional<qint64>(memory); });
    const QStringList previous { QStringLiteral("keep me") };
    m_worker->model()->setNumberList(previous);
    // Set up before the start, since an import this small may be over almost at once.
    TaskEnds ends(m_worker.get());
    ends.watch(m_worker.get(), &ImportFile::dataRead, QStringLiteral("dataRead"));
    ends.watch(m_worker.get(), &ImportFile::openFailed, QStringLiteral("openFailed"));
    ends.watch(m_worker.get(), &ImportFile::readFailed, QStringLiteral("readFailed"));
    ends.watch(m_worker.get(), &ImportFile::refused, QStringLiteral("refused"));

    const MessageCapture log;
    m_worker->setFileName(fileName);
    watchEnds(*m_worker);
    if (stop)
        startHeld(*m_worker, [this] { m_worker->stop(); });
    else
        m_worker->start();
    QVERIFY(m_worker->wait(30000));
    seenEnd();

    // Compares the whole sequence, so a signal too many, a missing one or a wrong order all fail
    // here.
    QCOMPARE(ends.events(), TaskEnds::endingWith(legacy));
    const TaskResult result = ends.results().constFirst();
    QCOMPARE(result.code(), code);
    QCOMPARE(result.succeeded(), code == TaskResult::Code::Done);
    if (code == TaskResult::Code::Done) {
        QCOMPARE(result.lineCount(), 2);
    } else {
        QCOMPARE(m_worker->model()->getNumberList(), previous);
        // Every failure must bring a text for the user; a stop, which the host asked for itself,
        // must bring none.
        QCOMPARE(result.errorString().isEmpty(), code == TaskResult::Code::Stopped);
    }
}

// Provides a QCoreApplication, which delivering posted events needs, but no GUI, so the tests run
// without a display.
QTEST_GUILESS_MAIN(tst_ImportFile)
#include "tst_importfile.moc"
