// Times the import and the export of a large list next to the command-line tools that read and
// write such files, and measures the memory an imported list of numbers takes per line.
//
// Usage: bench_files [--load N] [--rounds R] [--import-only] [--raw-free] LIST [NUMBERS [MORE...]]
// LIST is imported and exported; NUMBERS, a list of mobile numbers only, is imported once in a
// child process to measure its peak memory; MORE lists (the same list in GBK, one with lines
// of both encodings) are imported only. With --import-only every list given is imported only.
// Each list is imported R times (5 by default) in this one process, as a user imports list after
// list, each import followed by a run of rg -c '' on it: both sides see the same machine. With
// --load, N threads spin on the last N cores this process may run on while it measures, as other
// programs keep cores of a user's machine busy. The process changes no allocator setting. Between
// imports the last list is freed as the discarding thread frees one, its heaps sorted out after
// it, outside the timing; --raw-free frees it with nothing after it.

#include "command.h"

#include "common/cpuload.h"
#include "common/lineprogress.h"
#include "common/memorypages.h"
#include "files/linereader.h"
#include "process/exportwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Against rg -c '' in the same run: UTF-8 lists at half its time on a quiet machine and 0.8 under
// load, lists with lines of both encodings at 0.8 either way; a list read wholly in the fallback
// encoding at rg's time.
constexpr double MaxUtf8ImportRatio = 0.5;
constexpr double MaxLoadedImportRatio = 0.8;
constexpr double MaxMixedImportRatio = 0.8;
constexpr double MaxFallbackImportRatio = 1.0;
// The export flushes its file to the disk before it takes the old one's place: the fair peer is a
// copy that does the same. Against a plain copy, the figure is for information.
constexpr double MaxExportRatio = 1.3;
constexpr double MaxBytesPerLine = 73;

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

std::optional<QStringList> importFile(const QString &fileName)
{
    // As the import worker opens it.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return LineReader::readLines(file);
}

// The machine's load averages and its running threads, as /proc/loadavg has them.
QByteArray machineLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArrayLiteral("unknown");
    return loadavg.readAll().trimmed();
}

// The decision the import takes for a list, for the target it is held to.
std::optional<LineReader::Format> formatOf(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const std::optional<LineReader::Scan> scan = LineReader::scan(file);
    if (!scan)
        return std::nullopt;
    return scan->format;
}

// A value from /proc/self/status in KiB, or -1.
qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs in the child: one import, then its line count, the resident memory before it and the
// peak resident memory, in KiB.
int reportPeakMemory(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(fileName));
        return 1;
    }
    // Sets the peak back to what is resident now, so that start-up cannot count towards it.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
    clearRefs.close();
    const qint64 baseline = statusKiB("VmRSS");
    const std::optional<QStringList> lines = LineReader::readLines(file);
    const qint64 peak = statusKiB("VmHWM");
    const qint64 kept = statusKiB("VmRSS");
    if (!lines)
        return 1;
    std::printf("%lld %lld %lld %lld\n", qlonglong(lines->size()), baseline, peak, kept);
    return 0;
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// Threads that keep cores busy while they live.
class Load
{
public:
    explicit Load(int threads)
    {
        std::vector<int> cores = allowedCores();
        for (int i = 0; i < threads; ++i) {
            const int core
                    = cores.empty() ? -1 : cores[cores.size() - 1 - size_t(i) % cores.size()];
            m_threads.emplace_back([this, core] { spin(core); });
        }
    }
    ~Load()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

    static std::vector<int> allowedCores()
    {
        std::vector<int> cores;
#ifdef __GLIBC__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            for (int core = 0; core < CPU_SETSIZE; ++core) {
                if (CPU_ISSET(core, &set))
                    cores.push_back(core);
            }
        }
#endif
        return cores;
    }

private:
    void spin(int core)
    {
#ifdef __GLIBC__
        if (core >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        }
#else
        Q_UNUSED(core);
#endif
        // Arithmetic alone, as a compute-bound program: it takes a core, not the memory bus.
        quint64 x = 1;
        while (!m_stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 4096; ++i)
                x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        }
        m_sink = x;
    }

    std::vector<std::thread> m_threads;
    std::atomic_bool m_stop = false;
    std::atomic<quint64> m_sink = 0;
};

// CPU time of the whole process so far, every thread's.
double processSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Settings
{
    int rounds = 5;
    int loadThreads = 0;
    // Every list is imported; no export and no peak memory.
    bool importOnly = false;
    // The last list is freed on this thread with nothing after it, instead of as the discarding
    // thread frees one: it then also sorts out what the freed lines left in the heaps.
    bool rawFree = false;
};

struct Series
{
    std::vector<double> seconds;

    double median() const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double least() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double most() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

// Frees the last list imported as the discarding thread frees one, unless told otherwise.
void freeList(std::optional<QStringList> &lines, const Settings &settings)
{
    if (!lines)
        return;
    lines.reset();
    if (!settings.rawFree)
        MemoryPages::giveBackFree();
}

double importTarget(const LineReader::Format &format, const Settings &settings)
{
    if (format.decoding == LineReader::Format::Fallback)
        return MaxFallbackImportRatio;
    if (format.decoding == LineReader::Format::Utf8OrFallback && format.fallbackSeen)
        return MaxMixedImportRatio;
    return settings.loadThreads > 0 ? MaxLoadedImportRatio : MaxUtf8ImportRatio;
}

const char *describedDecoding(const LineReader::Format &format)
{
    switch (format.decoding) {
    case LineReader::Format::Utf8OrFallback:
        return format.fallbackSeen ? "UTF-8 with fallback lines" : "UTF-8";
    case LineReader::Format::Fallback:
        return "fallback encoding throughout";
    case LineReader::Format::Named:
        break;
    }
    return "named encoding";
}

bool benchImport(const QString &list, const Settings &settings, std::optional<QStringList> &lines)
{
    std::printf("\n## Import: %s (%s)\n", qPrintable(list),
                qPrintable(megabytes(QFileInfo(list).size())));
    const std::optional<LineReader::Format> format = formatOf(list);
    if (!format) {
        std::printf("import failed\n");
        return false;
    }
    const QStringList rgCommand { QStringLiteral("rg"), QStringLiteral("-c"), QString(), list };
    const QByteArray loadBefore = machineLoad();
    // Chosen from the threads running machine-wide, not only on the cores this process may use.
    const int importThreads = CpuLoad::passThreads();
    Series ours;
    Series oursCpu;
    Series rg;
    std::vector<double> ratios;
    qint64 rgLines = -1;
    for (int round = 0; round < settings.rounds; ++round) {
        // Freeing the last list is not part of the next import.
        freeList(lines, settings);
        const double cpuBefore = processSeconds();
        QElapsedTimer timer;
        timer.start();
        lines = importFile(list);
        const double seconds = timer.nsecsElapsed() / 1e9;
        oursCpu.seconds.push_back(processSeconds() - cpuBefore);
        if (!lines) {
            std::printf("import failed\n");
            return false;
        }
        const CommandRun run = runCommand(rgCommand, true);
        if (!run.started || run.exitCode != 0) {
            std::printf("rg -c '': %s\n", run.started ? "failed" : "not found");
            return false;
        }
        rgLines = run.output.trimmed().toLongLong();
        ours.seconds.push_back(seconds);
        rg.seconds.push_back(run.seconds);
        ratios.push_back(seconds / run.seconds);
    }
    std::printf("%s; %d rounds, each an import then rg\n", describedDecoding(*format),
                settings.rounds);
    std::printf("machine load (/proc/loadavg) before: %s, after: %s; threads a pass takes at "
                "that load: %d\n",
                loadBefore.constData(), machineLoad().constData(), importThreads);
    std::printf("%-28s %10s %17s %11s\n", "side", "median (s)", "range (s)", "lines");
    std::printf("%-28s %10.3f %8.3f-%-8.3f %11lld\n", "LineReader::readLines", ours.median(),
                ours.least(), ours.most(), qlonglong(lines->size()));
    std::printf("%-28s %10.3f %8.3f-%-8.3f %11lld\n", "rg -c ''", rg.median(), rg.least(),
                rg.most(), rgLines);
    // The spinning threads' time would count as well.
    if (settings.loadThreads == 0) {
        std::printf("CPU time of the import, all threads: median %.3f s, range %.3f-%.3f\n",
                    oursCpu.median(), oursCpu.least(), oursCpu.most());
    }
    std::printf("rounds (ours/rg, s):");
    for (size_t round = 0; round < ratios.size(); ++round)
        std::printf(" %.3f/%.3f", ours.seconds[round], rg.seconds[round]);
    std::printf("\n");
    const double ratio = ours.median() / rg.median();
    const double target = importTarget(*format, settings);
    std::printf("ratio ours/rg: of the medians %.2f, rounds %.2f-%.2f; target <= %.1f: %s\n", ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), target, verdict(ratio <= target));
    return ratio <= target;
}

bool benchExport(const QString &list, const QStringList &lines)
{
    const QFileInfo source(list);
    const QString exported
            = source.dir().filePath(source.completeBaseName() + QStringLiteral(".export.txt"));
    const QString copied
            = source.dir().filePath(source.completeBaseName() + QStringLiteral(".copy.txt"));
    std::printf("\n## Export: %lld lines to %s\n", qlonglong(lines.size()),
                qPrintable(source.dir().path()));

    double best = -1;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(exported);
        LineProgress progress([](int) {}, [](int) {});
        QElapsedTimer timer;
        timer.start();
        const ExportResult result = exportLines(lines, exported, progress);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (result.status != ExportResult::Written
            && result.status != ExportResult::WrittenAsUtf8) {
            std::printf("export failed: %s\n", qPrintable(result.errorString));
            return false;
        }
        if (best < 0 || seconds < best)
            best = seconds;
    }
    const qint64 exportedSize = QFileInfo(exported).size();

    const auto copy = [&](const QStringList &command) {
        CommandRun best;
        for (int round = 0; round < 3; ++round) {
            QFile::remove(copied);
            CommandRun run = runCommand(command);
            if (!run.started || run.exitCode != 0)
                return run;
            if (round == 0 || run.seconds < best.seconds)
                best = std::move(run);
        }
        return best;
    };
    const CommandRun cp = copy({ QStringLiteral("cp"), list, copied });
    // exportLines commits through a temporary file, which it flushes to the disk before it
    // renames; the same copy with that flush shows how much of the time it takes.
    const CommandRun cpSync = copy({ QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("cp \"$1\" \"$2\" && sync --data \"$2\""),
                                     QStringLiteral("sh"), list, copied });
    const qint64 copiedSize = QFileInfo(copied).size();
    QFile::remove(exported);
    QFile::remove(copied);

    std::printf("%-28s %9s %11s\n", "side", "best (s)", "bytes");
    std::printf("%-28s %9.3f %11lld\n", "exportLines (CR LF, UTF-8)", best, exportedSize);
    if (!cp.started || cp.exitCode != 0) {
        std::printf("%-28s %9s %11s  (failed)\n", "cp", "-", "-");
        return false;
    }
    std::printf("%-28s %9.3f %11lld\n", "cp", cp.seconds, copiedSize);
    if (!cpSync.started || cpSync.exitCode != 0) {
        std::printf("%-28s %9s %11s  (failed)\n", "cp + sync --data", "-", "-");
        return false;
    }
    std::printf("%-28s %9.3f %11lld\n", "cp + sync --data", cpSync.seconds, copiedSize);
    std::printf("ratio ours/cp %.2f (for information)\n", best / cp.seconds);
    const double ratio = best / cpSync.seconds;
    std::printf("ratio ours/(cp + sync --data) %.2f, target <= %.1f: %s\n", ratio, MaxExportRatio,
                verdict(ratio <= MaxExportRatio));
    return ratio <= MaxExportRatio;
}

bool benchMemory(const QString &numbers)
{
    std::printf("\n## Peak memory of an import: %s (%s)\n", qPrintable(numbers),
                qPrintable(megabytes(QFileInfo(numbers).size())));
    warmPageCache(numbers);
    const CommandRun child = runCommand(
            { QCoreApplication::applicationFilePath(), QStringLiteral("--peak-memory"), numbers },
            true);
    const QList<QByteArray> fields = child.output.trimmed().split(' ');
    if (child.exitCode != 0 || fields.size() != 4) {
        std::printf("the measuring import failed\n");
        return false;
    }
    const qint64 lineCount = fields.at(0).toLongLong();
    const qint64 baseline = fields.at(1).toLongLong();
    const qint64 peak = fields.at(2).toLongLong();
    const qint64 kept = fields.at(3).toLongLong();
    const double perLine = (peak - baseline) * 1024.0 / lineCount;
    std::printf("lines %lld, resident before %lld KiB, peak %lld KiB, after %lld KiB\n",
                qlonglong(lineCount), baseline, peak, kept);
    std::printf("peak over baseline: %.1f bytes/line (list kept: %.1f bytes/line), "
                "target <= %.0f: %s\n",
                perLine, (kept - baseline) * 1024.0 / lineCount, MaxBytesPerLine,
                verdict(perLine <= MaxBytesPerLine));
    return perLine <= MaxBytesPerLine;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--peak-memory"))
        return reportPeakMemory(arguments.at(2));
    Settings settings;
    bool usage = true;
    while (arguments.size() >= 2 && arguments.at(1).startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeAt(1);
        if (option == QLatin1String("--import-only") || option == QLatin1String("--raw-free")) {
            (option == QLatin1String("--raw-free") ? settings.rawFree : settings.importOnly) = true;
            continue;
        }
        int *setting = option == QLatin1String("--load") ? &settings.loadThreads
                : option == QLatin1String("--rounds")    ? &settings.rounds
                                                         : nullptr;
        bool ok = false;
        if (setting && arguments.size() >= 2)
            *setting = arguments.takeAt(1).toInt(&ok);
        if (!ok || *setting < 0) {
            usage = false;
            break;
        }
    }
    if (!usage || arguments.size() < 2 || settings.rounds < 1) {
        std::fprintf(stderr,
                     "usage: bench_files [--load N] [--rounds R] [--import-only] [--raw-free] LIST "
                     "[NUMBERS [MORE...]]\n");
        return 2;
    }
    const QString list = arguments.at(1);
    if (!warmPageCache(list)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(list));
        return 1;
    }
    const std::vector<int> cores = Load::allowedCores();
    std::printf("# page cache warm for both sides; tools run with LC_ALL=C.UTF-8; no allocator "
                "option set; %zu cores to run on, ",
                cores.size());
    if (settings.loadThreads > 0)
        std::printf("%d of them kept busy by spinning threads while measuring\n",
                    settings.loadThreads);
    else
        std::printf("no load of our own (others may run on the machine)\n");
    std::printf("# between imports the last list is freed %s\n",
                settings.rawFree
                        ? "with nothing after it"
                        : "and the heaps sorted out after it, as the discarding thread does");

    std::optional<Load> load;
    if (settings.loadThreads > 0)
        load.emplace(settings.loadThreads);
    bool met = true;
    std::optional<QStringList> lines;
    met = benchImport(list, settings, lines) && met;
    if (lines && !settings.importOnly)
        met = benchExport(list, *lines) && met;
    freeList(lines, settings);
    if (arguments.size() >= 3 && !settings.importOnly)
        met = benchMemory(arguments.at(2)) && met;
    for (const QString &more : arguments.mid(settings.importOnly ? 2 : 3)) {
        std::optional<QStringList> moreLines;
        met = warmPageCache(more) && benchImport(more, settings, moreLines) && met;
        freeList(moreLines, settings);
    }
    return met ? 0 : 1;
}
