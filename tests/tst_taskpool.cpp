#include "common/cpuload.h"
#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "common/taskpool.h"
#include "files/linereader.h"
#include "process/exportwriter.h"
#include "process/linededup.h"

#include "support/testfiles.h"

#include <QBuffer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// What each engine pass gives; the same with and without threads.
using Pass = std::function<QByteArray(const QString &folder)>;

QStringList mixedLines()
{
    QStringList lines = numberedLines(200000, QStringLiteral("1380%1"), 7);
    for (int i = 0; i < lines.size(); i += 7)
        lines[i] = lines.at(i / 2);
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Pass)

class tst_TaskPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void noThreadRunsOnCaller();
    void waiterRunsQueuedTasks();
    void failureReachesWaiter();
    void forkedChildStartsItsOwnThreads();
    void streamKeepsOrder_data();
    void streamKeepsOrder();
    void passesEndWithoutThreads_data();
    void passesEndWithoutThreads();
    void passesWithChangingLoad_data();
    void passesWithChangingLoad();
};

void tst_TaskPool::cleanup()
{
    TaskPool::setThreadLimit(-1);
    CpuLoad::setRunningProbe({});
}

void tst_TaskPool::noThreadRunsOnCaller()
{
    TaskPool pool(0);
    QVERIFY(!pool.startThread());
    const std::thread::id caller = std::this_thread::get_id();
    int ran = 0;
    {
        TaskPool::Batch batch(pool);
        for (int i = 0; i < 100; ++i)
            batch.start([&] { ran += std::this_thread::get_id() == caller; });
        batch.wait();
    }
    pool.start([&] { ran += std::this_thread::get_id() == caller; });
    QCOMPARE(ran, 101);
}

// A pool that got one of the two threads it wanted: that thread waits for a task of its own
// batch that nobody but the waiting caller can run, and without the caller's help this never
// ends.
void tst_TaskPool::waiterRunsQueuedTasks()
{
    TaskPool::setThreadLimit(1);
    TaskPool pool(2);
    QVERIFY(pool.startThread());
    QSemaphore first, second;
    TaskPool::Batch batch(pool);
    batch.start([&] {
        first.release();
        second.acquire();
    });
    // Queued only once the thread is inside the first task.
    first.acquire();
    batch.start([&] { second.release(); });
    batch.wait();
}

void tst_TaskPool::failureReachesWaiter()
{
    for (const int threads : { 0, 3 }) {
        TaskPool pool(threads);
        std::atomic_int ran { 0 };
        TaskPool::Batch batch(pool);
        for (int i = 0; i < 20; ++i) {
            batch.start([&ran, i] {
                ++ran;
                if (i == 5)
                    throw std::runtime_error("task failed");
            });
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, batch.wait());
        QCOMPARE(ran.load(), 20);
    }
}

// Threads that the pools of the parent let go wait for the next pool, but a forked child has
// none of them: a pool in the child that counted on them would wait for ever.
void tst_TaskPool::forkedChildStartsItsOwnThreads()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer cannot start threads in the forked child of a process with threads");
#elif !defined(Q_OS_UNIX)
    QSKIP("No fork() outside POSIX systems: a child never inherits the parent's pools");
#else
    const auto sumInThreads = [] {
        TaskPool pool(4);
        std::atomic_int sum { 0 };
        TaskPool::Batch batch(pool);
        for (int i = 1; i <= 100; ++i)
            batch.start([&sum, i] { sum += i; });
        batch.wait();
        return sum.load();
    };
    QCOMPARE(sumInThreads(), 5050);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(sumInThreads() == 5050 && sumInThreads() == 5050 ? 0 : 1);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void tst_TaskPool::streamKeepsOrder_data()
{
    QTest::addColumn<int>("threadLimit"); // -1: none
    QTest::addColumn<int>("stopAt"); // the chunk whose hand-over ends the stream, -1: none

    QTest::newRow("to the end") << -1 << -1;
    QTest::newRow("stopped by a hand-over") << -1 << 123;
    QTest::newRow("without threads") << 0 << -1;
    QTest::newRow("one thread") << 1 << -1;
}

// Chunks are handed over in the order they came, each from the slot it was filled into and
// worked on in, and a slot is filled again only once its chunk is handed over.
void tst_TaskPool::streamKeepsOrder()
{
    QFETCH(int, threadLimit);
    QFETCH(int, stopAt);
    TaskPool::setThreadLimit(threadLimit);

    constexpr int chunks = 1000;
    constexpr int wave = 4;
    std::vector<int> chunkIn(2 * wave, -1);
    std::vector<qint64> results(2 * wave);
    std::vector<int> order;
    QStringList faults;
    int filled = 0;
    const bool finished = ParallelChunks::runStream(
            wave,
            [&](int slot) {
                if (filled == chunks)
                    return false;
                if (chunkIn[slot] != -1)
                    faults << QStringLiteral("slot %1 filled before its hand-over").arg(slot);
                chunkIn[slot] = filled++;
                return true;
            },
            [&](int slot) {
                // Uneven work, so that later chunks are often done first.
                volatile int spin = 0;
                for (int i = 0; i < (chunkIn[slot] % 7) * 20000; ++i)
                    spin = spin + 1;
                results[slot] = chunkIn[slot] * 3;
            },
            [&](int slot) {
                const int chunk = chunkIn[slot];
                if (results[slot] != chunk * 3)
                    faults << QStringLiteral("chunk %1 handed over unworked").arg(chunk);
                order.push_back(chunk);
                chunkIn[slot] = -1;
                return chunk != stopAt;
            });

    QCOMPARE(faults, QStringList());
    QCOMPARE(finished, stopAt < 0);
    const int handedOver = stopAt < 0 ? chunks : stopAt + 1;
    QCOMPARE(int(order.size()), handedOver);
    for (int k = 0; k < handedOver; ++k)
        QCOMPARE(order[size_t(k)], k);
    // Never more than the slots ahead of the last chunk handed over.
    QVERIFY(filled <= handedOver + 2 * wave);
}

void tst_TaskPool::passesEndWithoutThreads_data()
{
    QTest::addColumn<Pass>("pass");

    const Pass chunks = [](const QString &) {
        std::vector<qint64> sums(ParallelChunks::chunkCount(1000000));
        QByteArray order;
        ParallelChunks::run(
                qsizetype(sums.size()),
                [&](qsizetype k) {
                    for (qsizetype i = ParallelChunks::chunkBegin(k);
                         i < ParallelChunks::chunkEnd(k, 1000000); ++i)
                        sums[k] += i;
                },
                [&](qsizetype k) {
                    order += QByteArray::number(sums[k]) + ' ';
                    return true;
                });
        return order;
    };
    QTest::newRow("chunks") << chunks;

    const Pass reader = [](const QString &) {
        QByteArray bytes = utf8Lines(mixedLines(), "\n");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::optional<QStringList> lines = LineReader::readLines(buffer);
        return lines ? utf8Lines(*lines) : QByteArray("failed");
    };
    QTest::newRow("reader") << reader;

    // Large enough to be looked at in regions, each read on a thread of its own.
    const Pass fileReader = [](const QString &folder) {
        const QString path = folder + QStringLiteral("/large.txt");
        if (!writeFile(path, utf8Lines(mixedLines(), "\n").repeated(5)))
            return QByteArray("not written");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("not opened");
        const std::optional<QStringList> lines = LineReader::readLines(file);
        return lines ? utf8Lines(*lines) : QByteArray("failed");
    };
    QTest::newRow("reader of a large file") << fileReader;

    const Pass dedup = [](const QString &) {
        LineDedup dedup(4);
        return utf8Lines(dedup.keepFirst(mixedLines()));
    };
    QTest::newRow("dedup") << dedup;

    const Pass writer = [](const QString &folder) {
        const QString path = folder + QStringLiteral("/out.txt");
        LineProgress progress;
        const ExportResult result = exportLines(mixedLines(), path, progress);
        return result.status == ExportResult::Written ? readFile(path)
                                                      : result.errorString.toUtf8();
    };
    QTest::newRow("writer") << writer;
}

// The free cores a pass counts change between two passes, and between the parts of one: the
// first count sees a busy machine, every later one a quiet machine.
void tst_TaskPool::passesWithChangingLoad_data()
{
    passesEndWithoutThreads_data();
}

void tst_TaskPool::passesWithChangingLoad()
{
    QFETCH(Pass, pass);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const QByteArray steady = pass(folder.path());
    std::atomic_int counts { 0 };
    CpuLoad::setRunningProbe([&counts]() -> std::optional<int> { return counts++ ? 1 : 1000; });
    const QByteArray changing = pass(folder.path());
    QVERIFY(!steady.isEmpty());
    QVERIFY(changing == steady);
}

// A system that refuses every new thread makes each pass slower, never endless or different.
void tst_TaskPool::passesEndWithoutThreads()
{
    QFETCH(Pass, pass);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const QByteArray withThreads = pass(folder.path());
    TaskPool::setThreadLimit(0);
    const QByteArray withoutThreads = pass(folder.path());
    QVERIFY(!withThreads.isEmpty());
    QVERIFY(withoutThreads == withThreads);
}

QTEST_GUILESS_MAIN(tst_TaskPool)
#include "tst_taskpool.moc"
