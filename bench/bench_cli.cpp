// Times the command-line tool next to the tools that do the same job on the same file, both
// writing their output to a file, and reports the peak resident memory of either side.
//
// Usage: bench_cli VRXNUM LIST [LARGE_LIST [LONG_LINE [NUMBERS SET_FILE [DEDUP_LIST]]]]
// LIST is timed, best of three; LARGE_LIST, when given, is run once per command for its memory,
// which must stay flat but for --dedup. LONG_LINE is a file of one long line, timed best of three
// for the work on a line far larger than the tool's blocks. NUMBERS is held against SET_FILE, a
// blacklist, with --exclude and --only, best of three, and the memory that SET_FILE takes is
// what the run takes beyond the same run without it. DEDUP_LIST, a list of numbers that are
// nearly all distinct, is run with --dedup next to awk, interleaved, best of three, for the time
// and for the memory that each distinct line takes.

#include "command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Benchmark
{
    const char *name;
    QStringList ours; // the input file goes last
    QStringList peer;
    double maxRatio;
};

const QString EmailPattern = QStringLiteral(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)");

QList<Benchmark> benchmarks(const QString &vrxnum)
{
    return {
        { "--extract-num",
          { vrxnum, QStringLiteral("--extract-num") },
          { QStringLiteral("rg"), QStringLiteral("-o"), QStringLiteral("1[3-9][0-9]{9}") },
          1.0 },
        { "--extract-email",
          { vrxnum, QStringLiteral("--extract-email") },
          { QStringLiteral("rg"), QStringLiteral("-o"), EmailPattern },
          1.0 },
        // A cruder rewrite than ours: it joins any two digits around one separator.
        { "--normalize-num --lf",
          { vrxnum, QStringLiteral("--normalize-num"), QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("-E"),
            QStringLiteral("s/([0-9])[ .-]([0-9])/\\1\\2/g") },
          1.0 },
        { "--extract-url",
          { vrxnum, QStringLiteral("--extract-url") },
          { QStringLiteral("rg"), QStringLiteral("-o"),
            QStringLiteral("[a-zA-Z]+://[^[:space:]]*") },
          1.0 },
        { "--add-prefix 86 --lf",
          { vrxnum, QStringLiteral("--add-prefix"), QStringLiteral("86"), QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("s/^/86/") },
          0.5 },
        { "--add-suffix ,ok --lf",
          { vrxnum, QStringLiteral("--add-suffix"), QStringLiteral(",ok"), QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("s/$/,ok/") },
          0.5 },
        { "--remove-prefix 3 --lf",
          { vrxnum, QStringLiteral("--remove-prefix"), QStringLiteral("3"),
            QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("-E"), QStringLiteral("s/^.{0,3}//") },
          1.0 },
        // sed spends 20 s on .{0,3}$ over 10M lines, trying the pattern at every position. awk's
        // substr cuts bytes rather than characters, which is the same work.
        { "--remove-suffix 3 --lf",
          { vrxnum, QStringLiteral("--remove-suffix"), QStringLiteral("3"),
            QStringLiteral("--lf") },
          { QStringLiteral("awk"), QStringLiteral("{ print substr($0, 1, length($0) - 3) }") },
          1.0 },
        { "--replace 138 139 --lf",
          { vrxnum, QStringLiteral("--replace"), QStringLiteral("138"), QStringLiteral("139"),
            QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("s/138/139/g") },
          1.0 },
        // Every 0 ten times over: the lines come out several times longer than they went in.
        { "--replace 0 0000000000 --lf",
          { vrxnum, QStringLiteral("--replace"), QStringLiteral("0"), QStringLiteral("0000000000"),
            QStringLiteral("--lf") },
          { QStringLiteral("sed"), QStringLiteral("s/0/0000000000/g") },
          1.0 },
        { "--remove-blank --lf",
          { vrxnum, QStringLiteral("--remove-blank"), QStringLiteral("--lf") },
          { QStringLiteral("grep"), QStringLiteral("-v"), QStringLiteral("^$") },
          1.0 },
        { "--dedup --lf",
          { vrxnum, QStringLiteral("--dedup"), QStringLiteral("--lf") },
          { QStringLiteral("awk"), QStringLiteral("!seen[$0]++") },
          0.5 },
        { "--count",
          { vrxnum, QStringLiteral("--count") },
          { QStringLiteral("wc"), QStringLiteral("-l") },
          1.2 },
        // The numbering plan's steps against the extraction they follow, in the same run.
        { "--extract-num --valid-num",
          { vrxnum, QStringLiteral("--extract-num"), QStringLiteral("--valid-num") },
          { vrxnum, QStringLiteral("--extract-num") },
          1.3 },
        { "--extract-num --valid-num-all",
          { vrxnum, QStringLiteral("--extract-num"), QStringLiteral("--valid-num-all") },
          { vrxnum, QStringLiteral("--extract-num") },
          1.3 },
        { "--extract-num --classify",
          { vrxnum, QStringLiteral("--extract-num"), QStringLiteral("--classify") },
          { vrxnum, QStringLiteral("--extract-num") },
          1.3 },
        { "--extract-num --valid-num --stats",
          { vrxnum, QStringLiteral("--extract-num"), QStringLiteral("--valid-num"),
            QStringLiteral("--stats") },
          { vrxnum, QStringLiteral("--extract-num") },
          1.3 },
    };
}

CommandRun best(const QStringList &command, const QString &output, int rounds)
{
    CommandRun fastest;
    for (int round = 0; round < rounds; ++round) {
        CommandRun run = runCommandToFile(command, output);
        if (!run.started || run.exitCode != 0)
            return run;
        if (round == 0 || run.seconds < fastest.seconds)
            fastest = run;
    }
    return fastest;
}

// The resident memory of any run without --dedup, whatever the size of the list.
constexpr double MaxFlatMiB = 32;

// On one line of N bytes: the time against the peer, and the memory as a multiple of N on top
// of the flat allowance; a multiple of 0 asks for flat memory, a ratio of 0 for none.
struct LongLineBenchmark
{
    const char *name;
    QStringList ours;
    QStringList peer;
    double maxRatio;
    double maxBytesPerByte;
};

QList<LongLineBenchmark> longLineBenchmarks(const QString &vrxnum)
{
    return {
        { "--extract-num",
          { vrxnum, QStringLiteral("--extract-num") },
          { QStringLiteral("rg"), QStringLiteral("-o"), QStringLiteral("1[3-9][0-9]{9}") },
          1.0,
          3 },
        { "--count",
          { vrxnum, QStringLiteral("--count") },
          { QStringLiteral("wc"), QStringLiteral("-l") },
          1.2,
          0 },
        // For information: a step that needs the whole line.
        { "--add-prefix 86",
          { vrxnum, QStringLiteral("--add-prefix"), QStringLiteral("86") },
          { QStringLiteral("sed"), QStringLiteral("s/^/86/") },
          0,
          4 },
    };
}

double mebibytes(qint64 kib)
{
    return kib / 1024.0;
}

struct SetBenchmark
{
    const char *name;
    QString option;
    QStringList peer; // SET_FILE and NUMBERS go last, in that order
    double maxRatio; // 0: for information
};

QList<SetBenchmark> setBenchmarks()
{
    const QString awk = QStringLiteral("awk");
    const QString grep = QStringLiteral("grep");
    return {
        { "--exclude",
          QStringLiteral("--exclude"),
          { awk, QStringLiteral("NR==FNR{a[$0];next}!($0 in a)") },
          0.15 },
        { "--exclude", QStringLiteral("--exclude"), { grep, QStringLiteral("-Fvxf") }, 0 },
        { "--only",
          QStringLiteral("--only"),
          { awk, QStringLiteral("NR==FNR{a[$0];next}$0 in a") },
          0.15 },
        { "--only", QStringLiteral("--only"), { grep, QStringLiteral("-Fxf") }, 0 },
    };
}

// The memory a set may take for each line of its file.
constexpr double MaxSetBytesPerLine = 64;

// What --dedup may take for each distinct line, the size of a tool that keeps only hashes, and
// its time against awk's.
constexpr double MaxDedupBytesPerLine = 16;
constexpr double MaxDedupRatio = 0.15;

// The memory of --dedup is its peak beyond the peak of the plain run on the same file, the
// highest of its runs against the lowest of the plain ones; the distinct lines are counted in
// its output, which must have as many as awk's.
bool dedupMet(const QString &vrxnum, const QString &list, const QString &ourOutput,
              const QString &peerOutput)
{
    const QStringList plainCommand = { vrxnum, list };
    const QStringList ourCommand
            = { vrxnum, QStringLiteral("--dedup"), QStringLiteral("--lf"), list };
    const QStringList peerCommand = { QStringLiteral("awk"), QStringLiteral("!seen[$0]++"), list };
    CommandRun plain, ours, peer;
    qint64 plainKiB = 0;
    qint64 ourKiB = 0;
    for (int round = 0; round < 3; ++round) {
        const CommandRun runs[] = { runCommandToFile(plainCommand, ourOutput),
                                    runCommandToFile(ourCommand, ourOutput),
                                    runCommandToFile(peerCommand, peerOutput) };
        for (const CommandRun &run : runs) {
            if (!run.started || run.exitCode != 0) {
                std::printf("\n--dedup on %s: a run failed (%d)\n", qPrintable(list), run.exitCode);
                return false;
            }
        }
        if (round == 0 || runs[0].seconds < plain.seconds)
            plain = runs[0];
        if (round == 0 || runs[1].seconds < ours.seconds)
            ours = runs[1];
        if (round == 0 || runs[2].seconds < peer.seconds)
            peer = runs[2];
        plainKiB = round == 0 ? runs[0].peakKiB : qMin(plainKiB, runs[0].peakKiB);
        ourKiB = qMax(ourKiB, runs[1].peakKiB);
    }
    const auto lineCount = [](const QString &file) {
        const CommandRun counted
                = runCommand({ QStringLiteral("wc"), QStringLiteral("-l"), file }, true);
        return counted.output.trimmed().split(' ').value(0).toLongLong();
    };
    const qint64 distinct = lineCount(ourOutput);
    const qint64 peerDistinct = lineCount(peerOutput);
    const double ratio = ours.seconds / peer.seconds;
    const double bytesPerLine = (ourKiB - plainKiB) * 1024.0 / qMax<qint64>(distinct, 1);
    const bool exact = distinct > 0 && distinct == peerDistinct;
    const bool fast = ratio <= MaxDedupRatio;
    const bool small = bytesPerLine <= MaxDedupBytesPerLine;
    std::printf("\n--dedup --lf on %s, %lld distinct lines (%lld from awk), interleaved with the "
                "plain run and awk, best of 3 (B/line: the highest peak beyond the lowest of the "
                "plain run, %.0f MiB):\n\n",
                qPrintable(list), distinct, peerDistinct, mebibytes(plainKiB));
    std::printf(
            "| command | ours (s) | plain (s) | peer (s) | ratio | target | ours MiB | B/line | "
            "target | peer MiB |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf(
            "| --dedup --lf | %.3f | %.3f | %.3f | %.3f | <= %.2f %s | %.0f | %.1f | <= %.0f %s "
            "| %.0f |\n",
            ours.seconds, plain.seconds, peer.seconds, ratio, MaxDedupRatio,
            fast ? "met" : "NOT met", mebibytes(ourKiB), bytesPerLine, MaxDedupBytesPerLine,
            small ? "met" : "NOT met", mebibytes(peer.peakKiB));
    if (!exact)
        std::printf("the distinct lines differ from awk's\n");
    std::fflush(stdout);
    return exact && fast && small;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_cli VRXNUM LIST [LARGE_LIST [LONG_LINE]]\n");
        return 2;
    }
    const QString vrxnum = QFileInfo(arguments.at(1)).absoluteFilePath();
    const QString list = arguments.at(2);
    const QString largeList = arguments.value(3);
    const QString longLine = arguments.value(4);
    const QString numbers = arguments.value(5);
    const QString setFile = arguments.value(6);
    const QString dedupList = arguments.value(7);
    if (!warmPageCache(list)) {
        std::fprintf(stderr, "bench_cli: cannot read %s\n", qPrintable(list));
        return 1;
    }
    // Outputs go beside the list, on the same disk as a user's would.
    QTemporaryDir outputs(QFileInfo(list).absolutePath() + QStringLiteral("/bench-cli-XXXXXX"));
    const QString ourOutput = outputs.filePath(QStringLiteral("ours.txt"));
    const QString peerOutput = outputs.filePath(QStringLiteral("peer.txt"));

    std::printf("Command-line tool on %s, output to a file (best of 3):\n\n", qPrintable(list));
    std::printf(
            "| command | ours (s) | peer (s) | ratio | target | peer | ours MiB | peer MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (const Benchmark &benchmark : benchmarks(vrxnum)) {
        const CommandRun ours = best(QStringList(benchmark.ours) << list, ourOutput, 3);
        const CommandRun peer = best(QStringList(benchmark.peer) << list, peerOutput, 3);
        if (ours.exitCode != 0 || peer.exitCode < 0) {
            std::printf("| %s | failed (%d) | (%d) | | | | | |\n", benchmark.name, ours.exitCode,
                        peer.exitCode);
            allMet = false;
            continue;
        }
        const double ratio = ours.seconds / peer.seconds;
        const bool met = ratio <= benchmark.maxRatio;
        allMet = allMet && met;
        std::printf("| %s | %.3f | %.3f | %.2f | <= %.1f %s | %s | %.0f | %.0f |\n", benchmark.name,
                    ours.seconds, peer.seconds, ratio, benchmark.maxRatio, met ? "met" : "NOT met",
                    qPrintable(benchmark.peer.join(u' ')), mebibytes(ours.peakKiB),
                    mebibytes(peer.peakKiB));
        std::fflush(stdout);
    }

    if (!largeList.isEmpty()) {
        std::printf("\nPeak resident memory on %s (one run each):\n\n", qPrintable(largeList));
        std::printf("| command | ours MiB | target | ours (s) | peer MiB | peer (s) |\n"
                    "|---|---|---|---|---|---|\n");
        for (const Benchmark &benchmark : benchmarks(vrxnum)) {
            const CommandRun ours = best(QStringList(benchmark.ours) << largeList, ourOutput, 1);
            const CommandRun peer = best(QStringList(benchmark.peer) << largeList, peerOutput, 1);
            // Only --dedup keeps what it has read; every other step works in flat memory.
            const bool keepsLines = benchmark.ours.contains(QStringLiteral("--dedup"));
            const bool met = keepsLines || mebibytes(ours.peakKiB) <= MaxFlatMiB;
            allMet = allMet && met;
            const QByteArray verdict
                    = "<= " + QByteArray::number(MaxFlatMiB) + (met ? " met" : " NOT met");
            std::printf("| %s | %.0f | %s | %.2f | %.0f | %.2f |\n", benchmark.name,
                        mebibytes(ours.peakKiB), keepsLines ? "" : verdict.constData(),
                        ours.seconds, mebibytes(peer.peakKiB), peer.seconds);
            std::fflush(stdout);
        }
    }
    if (!longLine.isEmpty() && warmPageCache(longLine)) {
        const qint64 lineBytes = QFileInfo(longLine).size();
        std::printf("\nOne line of %.0f MB, %s (best of 3):\n\n", lineBytes / 1e6,
                    qPrintable(longLine));
        std::printf("| command | ours (s) | peer (s) | ratio | target | ours MiB | target MiB | "
                    "peer MiB |\n|---|---|---|---|---|---|---|---|\n");
        for (const LongLineBenchmark &benchmark : longLineBenchmarks(vrxnum)) {
            const CommandRun ours = best(QStringList(benchmark.ours) << longLine, ourOutput, 3);
            const CommandRun peer = best(QStringList(benchmark.peer) << longLine, peerOutput, 3);
            if (ours.exitCode != 0 || peer.exitCode < 0) {
                std::printf("| %s | failed (%d) | (%d) | | | | | |\n", benchmark.name,
                            ours.exitCode, peer.exitCode);
                allMet = false;
                continue;
            }
            const double ratio = ours.seconds / peer.seconds;
            const double maxMiB = benchmark.maxBytesPerByte * lineBytes / 1048576.0 + MaxFlatMiB;
            const bool fast = benchmark.maxRatio == 0 || ratio <= benchmark.maxRatio;
            const bool small = mebibytes(ours.peakKiB) <= maxMiB;
            allMet = allMet && fast && small;
            const QByteArray timeTarget = benchmark.maxRatio == 0
                    ? QByteArray("-")
                    : "<= " + QByteArray::number(benchmark.maxRatio, 'f', 1)
                            + (fast ? " met" : " NOT met");
            std::printf("| %s | %.3f | %.3f | %.2f | %s | %.0f | <= %.0f %s | %.0f |\n",
                        benchmark.name, ours.seconds, peer.seconds, ratio, timeTarget.constData(),
                        mebibytes(ours.peakKiB), maxMiB, small ? "met" : "NOT met",
                        mebibytes(peer.peakKiB));
            std::fflush(stdout);
        }
    }
    if (!numbers.isEmpty() && warmPageCache(numbers) && warmPageCache(setFile)) {
        const CommandRun counted
                = runCommand({ QStringLiteral("wc"), QStringLiteral("-l"), setFile }, true);
        const qint64 setLines = counted.output.trimmed().split(' ').value(0).toLongLong();
        const CommandRun plain = best({ vrxnum, numbers }, ourOutput, 3);
        std::printf("\n%s held against %s, %lld lines (best of 3; set MiB: beyond the %.0f MiB "
                    "of the run without it):\n\n",
                    qPrintable(numbers), qPrintable(setFile), setLines, mebibytes(plain.peakKiB));
        std::printf("| command | ours (s) | peer (s) | ratio | target | peer | ours MiB | set "
                    "B/line | target | peer MiB |\n|---|---|---|---|---|---|---|---|---|---|\n");
        for (const SetBenchmark &benchmark : setBenchmarks()) {
            const CommandRun ours
                    = best({ vrxnum, benchmark.option, setFile, numbers }, ourOutput, 3);
            const CommandRun peer
                    = best(QStringList(benchmark.peer) << setFile << numbers, peerOutput, 3);
            if (ours.exitCode != 0 || peer.exitCode < 0 || setLines <= 0) {
                std::printf("| %s | failed (%d) | (%d) | | | | | | | |\n", benchmark.name,
                            ours.exitCode, peer.exitCode);
                allMet = false;
                continue;
            }
            const double ratio = ours.seconds / peer.seconds;
            const double bytesPerLine = (ours.peakKiB - plain.peakKiB) * 1024.0 / setLines;
            const bool fast = benchmark.maxRatio == 0 || ratio <= benchmark.maxRatio;
            const bool small = bytesPerLine <= MaxSetBytesPerLine;
            allMet = allMet && fast && small;
            const QByteArray timeTarget = benchmark.maxRatio == 0
                    ? QByteArray("-")
                    : "<= " + QByteArray::number(benchmark.maxRatio, 'f', 2)
                            + (fast ? " met" : " NOT met");
            std::printf("| %s | %.3f | %.3f | %.3f | %s | %s | %.0f | %.1f | <= %.0f %s | %.0f |\n",
                        benchmark.name, ours.seconds, peer.seconds, ratio, timeTarget.constData(),
                        qPrintable(benchmark.peer.join(u' ')), mebibytes(ours.peakKiB),
                        bytesPerLine, MaxSetBytesPerLine, small ? "met" : "NOT met",
                        mebibytes(peer.peakKiB));
            std::fflush(stdout);
        }
    }
    if (!dedupList.isEmpty() && warmPageCache(dedupList))
        allMet = dedupMet(vrxnum, dedupList, ourOutput, peerOutput) && allMet;
    return allMet ? 0 : 1;
}
