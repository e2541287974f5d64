#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "common/taskpool.h"
#include "files/linereader.h"
#include "process/exportwriter.h"
#include "process/linededup.h"

#include "support/testfiles.h"

#include <QBuffer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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
    void passesEndWithoutThreads_data();
    void passesEndWithoutThreads();
};

void tst_TaskPool::cleanup()
{
    TaskPool::setThreadLimit(-1);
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
