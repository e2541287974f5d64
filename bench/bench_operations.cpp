// Times every processing operation on a list held in memory, as the worker runs it, next to the
// command-line tool that does the same job on the same file.
//
// Usage: bench_operations FILE [LINES [OPERATION [DEDUP_LIST...]]]
// Prints a table: per operation the best of three wall-clock times, ours and the tool's, their
// ratio and the number of result lines on either side. For each DEDUP_LIST, the memory that the
// dedup's set of seen lines takes for each distinct line (an empty OPERATION runs them all).

#include "command.h"

#include "common/lineprogress.h"
#include "files/linereader.h"
#include "process/extraction.h"
#include "process/linededup.h"
#include "process/lineedit.h"
#include "process/numberingplan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The first maxLines lines of the file as they are stored, line ends included.
QByteArray readHead(const QString &fileName, int maxLines, bool *wholeFile)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    const char *begin = data.constData();
    const char *const end = begin + data.size();
    const char *at = begin;
    for (int line = 0; line < maxLines && at != end; ++line) {
        const void *lineFeed = std::memchr(at, '\n', end - at);
        at = lineFeed ? static_cast<const char *>(lineFeed) + 1 : end;
    }
    *wholeFile = at == end;
    data.truncate(at - begin);
    return data;
}

using Operation = std::function<std::optional<QStringList>(const QStringList &, LineProgress &)>;

struct Benchmark
{
    const char *name;
    Operation operation;
    QStringList peer; // the input file goes last
    bool againstExtractNum = false; // its time is also given as a ratio to ExtractNum's
};

// What the set of the form's dedup may take for each distinct line.
constexpr double MaxDedupBytesPerLine = 16;

QString shellWords(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        const bool plain
                = !argument.isEmpty() && std::all_of(argument.begin(), argument.end(), [](QChar c) {
                      return c.isLetterOrNumber() || QStringLiteral("-_./,=").contains(c);
                  });
        words.append(plain ? argument : u'\'' + argument + u'\'');
    }
    return words.join(u' ');
}

#if defined(Q_OS_LINUX)
// A field of /proc/self/status in KiB, such as VmRSS or VmHWM.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The form's dedup over the whole list in its steps, in a child, so that nothing of this
// process's heap is counted: the peak resident memory beyond what the child holds with the
// lines read, the results of the steps dropped as they come, so that the peak is the set's, plus
// a step's passing lists and the shards' threads; and the bytes of the tables' slots alone.
// Prints a line of the table.
void printDedupMemory(const QString &fileName, int shards)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0)
            std::printf("%s: failed\n", qPrintable(fileName));
        return;
    }
    QFile file(fileName);
    const std::optional<QStringList> lines
            = file.open(QIODevice::ReadOnly) ? LineReader::readLines(file) : std::nullopt;
    if (!lines || lines->isEmpty())
        _exit(1);
    const qint64 before = statusKiB("VmRSS");
    // Sets the peak to what is resident now.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        _exit(1);
    clearRefs.close();
    QElapsedTimer timer;
    timer.start();
    LineDedup dedup(shards);
    // The steps of LineDedup::keepFirst with progress.
    const qsizetype step = qMax<qsizetype>(64000, lines->size() / 100 / 100 * 100);
    for (qsizetype begin = 0; begin < lines->size(); begin += step)
        dedup.keepFirst(lines->mid(begin, step));
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 peak = statusKiB("VmHWM");
    const qint64 after = statusKiB("VmRSS");
    const qint64 distinct = dedup.distinctCount();
    const auto perLine = [&](qint64 kib) { return kib * 1024.0 / qMax<qint64>(distinct, 1); };
    std::printf("%-28s %10lld %10lld %6d %9.1f %9.1f %9.1f %8.2f\n",
                qPrintable(QFileInfo(fileName).fileName()), qlonglong(lines->size()),
                qlonglong(distinct), shards, perLine(peak - before), perLine(after - before),
                double(dedup.tableBytes()) / qMax<qint64>(distinct, 1), seconds);
    std::fflush(stdout);
    _exit(before > 0 && peak > 0 ? 0 : 1);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_operations FILE [LINES [OPERATION]]\n");
        return 2;
    }
    const QString fileName = arguments.at(1);
    const int maxLines = arguments.size() > 2 ? arguments.at(2).toInt() : 1'000'000;
    const QString only = arguments.value(3);

    bool wholeFile = false;
    QByteArray head = readHead(fileName, maxLines, &wholeFile);
    QBuffer headBuffer(&head);
    headBuffer.open(QIODevice::ReadOnly);
    // Lines as an import gives them.
    const QStringList lines = LineReader::readLines(headBuffer).value_or(QStringList());
    if (lines.isEmpty()) {
        std::fprintf(stderr, "no lines read from %s\n", qPrintable(fileName));
        return 1;
    }
    // The tools get exactly the lines we work on.
    QString peerInput = fileName;
    QTemporaryFile headFile;
    if (!wholeFile) {
        if (!headFile.open() || headFile.write(head) != head.size() || !headFile.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(headFile.fileName()));
            return 1;
        }
        peerInput = headFile.fileName();
    }

    const QString prefix = QStringLiteral("86");
    const QString suffix = QStringLiteral(",ok");
    const qint64 len = 3;
    const QString before = QStringLiteral("138");
    const QString after = QStringLiteral("139");
    const QString grep = QStringLiteral("grep");
    const QString sed = QStringLiteral("sed");
    const Benchmark benchmarks[] = {
        { "ExtractNum",
          &Extraction::cellPhones,
          { grep, QStringLiteral("-oE"), QStringLiteral("1[3-9][0-9]{9}") } },
        { "ExtractEmail",
          &Extraction::emails,
          { grep, QStringLiteral("-oE"),
            QStringLiteral("\\w+([-+.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*") } },
        { "ExtractUrl",
          &Extraction::urls,
          { grep, QStringLiteral("-oE"), QStringLiteral("[a-zA-z]+://[^[:space:]]*") } },
        { "AddPrefix",
          [&](const QStringList &l, LineProgress &p) { return LineEdit::addPrefix(l, prefix, p); },
          { sed, QStringLiteral("s/^/86/") } },
        { "RemovePrefix",
          [&](const QStringList &l, LineProgress &p) { return LineEdit::removePrefix(l, len, p); },
          { sed, QStringLiteral("-E"), QStringLiteral("s/^.{0,3}//") } },
        { "AddSuffix",
          [&](const QStringList &l, LineProgress &p) { return LineEdit::addSuffix(l, suffix, p); },
          { sed, QStringLiteral("s/$/,ok/") } },
        { "RemoveSuffix",
          [&](const QStringList &l, LineProgress &p) { return LineEdit::removeSuffix(l, len, p); },
          { sed, QStringLiteral("-E"), QStringLiteral("s/.{0,3}$//") } },
        { "RemoveBlankRow",
          &LineEdit::removeBlankRows,
          { grep, QStringLiteral("-v"), QStringLiteral("^$") } },
        { "FindReplace",
          [&](const QStringList &l, LineProgress &p) {
              return LineEdit::findReplace(l, before, after, p);
          },
          { sed, QStringLiteral("s/138/139/g") } },
        { "RemoveDuplicates",
          [](const QStringList &l, LineProgress &p) { return LineDedup().keepFirst(l, p); },
          { QStringLiteral("awk"), QStringLiteral("!s[$0]++") },
          true },
        { "CheckNumbers",
          [](const QStringList &l, LineProgress &p) {
              return NumberingPlan::keepValid(l, NumberingPlan::VoiceOnly, p);
          },
          { grep, QStringLiteral("-xE"), QStringLiteral("1[3-9][0-9]{9}") },
          true },
        // The result is one line per carrier.
        { "CountRegions",
          [](const QStringList &l, LineProgress &p) -> std::optional<QStringList> {
              const std::optional<NumberingPlan::Tally> tally = NumberingPlan::count(l, p);
              if (!tally)
                  return std::nullopt;
              QStringList counts;
              for (int carrier = 1; carrier <= NumberingPlan::carrierCount(); ++carrier)
                  counts.append(QString::number(tally->byCarrier(carrier)));
              return counts;
          },
          { QStringLiteral("awk"),
            QStringLiteral("{ c[substr($0, 1, 3)]++ } END { for (k in c) "
                           "print k, c[k] }") },
          true },
    };

    std::printf("# %lld lines of %s\n", qlonglong(lines.size()), qPrintable(fileName));
    std::printf(
            "# ours: the operation on the lines in memory, as the worker runs it, with progress\n"
            "#   reports to receivers that do nothing; best of 3.\n"
            "# peer: the command on the same lines in a file (page cache warm), LC_ALL=C.UTF-8,\n"
            "#   best of 3. It reads the file and writes its result, which we drain through a\n"
            "#   pipe: GNU grep stops at the first match when its output is /dev/null.\n"
            "# Result lines may differ. Our lines have lost the CR of a CR LF at import; the\n"
            "#   tools keep it, so a line of only CR is blank to us and not to grep -v '^$', and\n"
            "#   sed counts the CR as one of the three characters removed at the end. The\n"
            "#   matchers also differ at the edges: grep -o takes 11 digits out of a longer run\n"
            "#   of digits, and its \\w is any Unicode letter.\n");
    std::printf("%-15s %9s %9s %9s %11s %11s  %s\n", "operation", "ours (s)", "peer (s)",
                "ours/peer", "lines ours", "lines peer", "peer command");
    std::fflush(stdout);
    int failures = 0;
    double extractSeconds = -1;
    QStringList againstExtract;
    for (const Benchmark &benchmark : benchmarks) {
        if (!only.isEmpty() && only != QLatin1String(benchmark.name))
            continue;
        double best = -1;
        qsizetype resultLines = 0;
        for (int round = 0; round < 3; ++round) {
            LineProgress progress([](int) {}, [](int) {});
            QElapsedTimer timer;
            timer.start();
            std::optional<QStringList> result = benchmark.operation(lines, progress);
            const double seconds = timer.nsecsElapsed() / 1e9;
            // The model frees a replaced list on a pool thread; that is not part of the pass.
            resultLines = result ? result->size() : -1;
            if (best < 0 || seconds < best)
                best = seconds;
        }

        if (std::strcmp(benchmark.name, "ExtractNum") == 0)
            extractSeconds = best;
        else if (benchmark.againstExtractNum && extractSeconds > 0)
            againstExtract.append(QStringLiteral("%1 %2")
                                          .arg(QLatin1String(benchmark.name))
                                          .arg(best / extractSeconds, 0, 'f', 2));

        // grep exits with 1 when it selected no line at all.
        const CommandRun peer = bestOfThree(QStringList(benchmark.peer) << peerInput);
        const bool peerOk = peer.started && peer.exitCode >= 0 && peer.exitCode <= 1;
        const QByteArray command = shellWords(benchmark.peer).toLocal8Bit();
        if (peerOk) {
            std::printf("%-15s %9.4f %9.4f %9.2f %11lld %11lld  %s\n", benchmark.name, best,
                        peer.seconds, best / peer.seconds, qlonglong(resultLines),
                        qlonglong(peer.outputLines), command.constData());
        } else {
            ++failures;
            std::printf("%-15s %9.4f %9s %9s %11lld %11s  %s (%s)\n", benchmark.name, best, "-",
                        "-", qlonglong(resultLines), "-", command.constData(),
                        peer.started ? "failed" : "not found");
        }
        std::fflush(stdout);
    }
    if (!againstExtract.isEmpty())
        std::printf("# ours/ExtractNum: %s\n",
                    qPrintable(againstExtract.join(QLatin1String(", "))));
    if (arguments.size() > 4) {
#if defined(Q_OS_LINUX)
        std::printf("\n# RemoveDuplicates: the resident memory of its set beyond the lines read,\n"
                    "#   per distinct line, in a child: at its peak, a step's passing lists and\n"
                    "#   the shards' threads included (target <= %.0f), at the end, and the\n"
                    "#   slots of its tables alone; with one shard, one a thread of this\n"
                    "#   machine, and more, as on a larger one\n",
                    MaxDedupBytesPerLine);
        std::printf("%-28s %10s %10s %6s %9s %9s %9s %8s\n", "list", "lines", "distinct", "shards",
                    "peak B", "end B", "slots B", "time (s)");
        std::vector<int> shardCounts = { 1, QThread::idealThreadCount(), 16, 64 };
        std::sort(shardCounts.begin(), shardCounts.end());
        shardCounts.erase(std::unique(shardCounts.begin(), shardCounts.end()), shardCounts.end());
        for (const QString &dedupList : arguments.mid(4)) {
            for (int shards : shardCounts)
                printDedupMemory(dedupList, shards);
        }
#else
        std::printf("# The dedup's memory is measured on Linux only.\n");
#endif
    }
    return failures == 0 ? 0 : 1;
}
