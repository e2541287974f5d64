// Times the import and the export of a large list next to the command-line tools that read and
// write such files, and measures the memory an imported list of numbers takes per line.
//
// Usage: bench_files LIST [NUMBERS [MORE...]]
// LIST is imported and exported; NUMBERS, a list of mobile numbers only, is imported once in a
// child process to measure its peak memory; MORE lists (the same list in GBK, one with lines
// of both encodings) are imported only.

#include "command.h"

#include "common/lineprogress.h"
#include "files/linereader.h"
#include "process/exportwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

constexpr double MaxImportRatio = 1.0;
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

bool benchImport(const QString &list, std::optional<QStringList> &lines)
{
    std::printf("\n## Import: %s (%s)\n", qPrintable(list),
                qPrintable(megabytes(QFileInfo(list).size())));
    double best = -1;
    for (int round = 0; round < 3; ++round) {
        lines.reset(); // freeing the last list is not part of the next import
        QElapsedTimer timer;
        timer.start();
        lines = importFile(list);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!lines) {
            std::printf("import failed\n");
            return false;
        }
        if (best < 0 || seconds < best)
            best = seconds;
    }
    const CommandRun rg
            = bestOfThree({ QStringLiteral("rg"), QStringLiteral("-c"), QString(), list }, true);
    std::printf("%-28s %9s %11s\n", "side", "best (s)", "lines");
    std::printf("%-28s %9.3f %11lld\n", "LineReader::readLines", best, qlonglong(lines->size()));
    if (!rg.started || rg.exitCode != 0) {
        std::printf("%-28s %9s %11s  (%s)\n", "rg -c ''", "-", "-",
                    rg.started ? "failed" : "not found");
        return false;
    }
    std::printf("%-28s %9.3f %11lld\n", "rg -c ''", rg.seconds, rg.output.trimmed().toLongLong());
    const double ratio = best / rg.seconds;
    std::printf("ratio ours/rg %.2f, target <= %.1f: %s\n", ratio, MaxImportRatio,
                verdict(ratio <= MaxImportRatio));
    return ratio <= MaxImportRatio;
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
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--peak-memory"))
        return reportPeakMemory(arguments.at(2));
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_files LIST [NUMBERS [MORE...]]\n");
        return 2;
    }
    const QString list = arguments.at(1);
    if (!warmPageCache(list)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(list));
        return 1;
    }
    std::printf("# best of 3 wall-clock times, page cache warm for both sides; tools run with "
                "LC_ALL=C.UTF-8\n");

    bool met = true;
    std::optional<QStringList> lines;
    met = benchImport(list, lines) && met;
    if (lines)
        met = benchExport(list, *lines) && met;
    lines.reset();
    if (arguments.size() >= 3)
        met = benchMemory(arguments.at(2)) && met;
    for (const QString &more : arguments.mid(3)) {
        std::optional<QStringList> moreLines;
        met = warmPageCache(more) && benchImport(more, moreLines) && met;
    }
    return met ? 0 : 1;
}
