#include "lineedit.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"

#include <algorithm>
#include <vector>

namespace {

// editLine(line, result) appends what becomes of one line to the result. Lines that stay as
// they are go in shared, not copied.
template <typename EditLine>
std::optional<QStringList> edit(const QStringList &lines, LineProgress &progress, EditLine editLine)
{
    if (progress.stopRequested())
        return std::nullopt;
    const qsizetype count = lines.size();
    progress.start(int(count));

    std::vector<QStringList> parts(ParallelChunks::chunkCount(count));
    using ParallelChunks::chunkBegin;
    const auto chunkEnd = [count](qsizetype k) { return ParallelChunks::chunkEnd(k, count); };
    const auto editChunk = [&](qsizetype k) {
        QStringList &part = parts[k];
        part.reserve(chunkEnd(k) - chunkBegin(k));
        for (qsizetype i = chunkBegin(k); i < chunkEnd(k); ++i)
            editLine(lines.at(i), part);
    };
    const auto report = [&](qsizetype k) {
        for (qsizetype i = chunkBegin(k); i < chunkEnd(k); ++i) {
            if (!progress.lineDone(int(i)))
                return false;
        }
        return true;
    };
    if (!ParallelChunks::run(qsizetype(parts.size()), editChunk, report))
        return std::nullopt;

    return ParallelChunks::joined(parts);
}

std::optional<QStringList> unchanged(const QStringList &lines, LineProgress &progress)
{
    return edit(lines, progress,
                [](const QString &line, QStringList &result) { result.append(line); });
}

// Built at its exact size. Not with QStringBuilder: for two QStrings it copies the first one and
// appends, which both allocates twice and makes every thread count references on the one
// shared prefix, so that the threads of a parallel pass wait for each other.
QString joined(QStringView first, QStringView second)
{
    QString text(first.size() + second.size(), Qt::Uninitialized);
    QChar *out = text.data();
    std::copy_n(first.data(), first.size(), out);
    std::copy_n(second.data(), second.size(), out + first.size());
    return text;
}

// The number of leading or trailing units to keep, or -1 to keep the line whole: a count of
// zero or less changes nothing, and so does one beyond the length of the line.
inline qsizetype keptLength(const QString &line, qint64 removed)
{
    if (removed <= 0)
        return -1;
    const qint64 kept = qint64(line.size()) - removed;
    return kept < 0 || kept >= line.size() ? -1 : qsizetype(kept);
}

// A cut there would leave half a character on either side, which no encoding can write.
inline bool splitsPair(const QChar *units, qsizetype cut)
{
    return units[cut - 1].isHighSurrogate() && units[cut].isLowSurrogate();
}

} // namespace

namespace LineEdit {

std::optional<QStringList> addPrefix(const QStringList &lines, const QString &prefix,
                                     LineProgress &progress)
{
    if (prefix.isEmpty())
        return unchanged(lines, progress);
    return edit(lines, progress, [&prefix](const QString &line, QStringList &result) {
        result.append(joined(prefix, line));
    });
}

std::optional<QStringList> addSuffix(const QStringList &lines, const QString &suffix,
                                     LineProgress &progress)
{
    if (suffix.isEmpty())
        return unchanged(lines, progress);
    return edit(lines, progress, [&suffix](const QString &line, QStringList &result) {
        result.append(joined(line, suffix));
    });
}

std::optional<QStringList> removePrefix(const QStringList &lines, qint64 removed,
                                        LineProgress &progress)
{
    return edit(lines, progress, [removed](const QString &line, QStringList &result) {
        qsizetype kept = keptLength(line, removed);
        if (kept > 0 && splitsPair(line.constData(), line.size() - kept))
            --kept;
        result.append(kept < 0 ? line : line.right(kept));
    });
}

std::optional<QStringList> removeSuffix(const QStringList &lines, qint64 removed,
                                        LineProgress &progress)
{
    return edit(lines, progress, [removed](const QString &line, QStringList &result) {
        qsizetype kept = keptLength(line, removed);
        if (kept > 0 && splitsPair(line.constData(), kept))
            --kept;
        result.append(kept < 0 ? line : line.left(kept));
    });
}

std::optional<QStringList> removeBlankRows(const QStringList &lines, LineProgress &progress)
{
    return edit(lines, progress, [](const QString &line, QStringList &result) {
        if (!line.isEmpty())
            result.append(line);
    });
}

std::optional<QStringList> findReplace(const QStringList &lines, const QString &before,
                                       const QString &after, LineProgress &progress)
{
    if (before.isEmpty() && after.isEmpty())
        return unchanged(lines, progress);

    if (before.isEmpty()) {
        // The empty text occurs in front of every character and once at the end.
        return edit(lines, progress, [&after](const QString &line, QStringList &result) {
            QString edited;
            edited.reserve(line.size() + (line.size() + 1) * after.size());
            const QChar *const end = line.constEnd();
            for (const QChar *unit = line.constBegin(); unit != end; ++unit) {
                edited.append(QStringView(after));
                edited.append(*unit);
                if (unit->isHighSurrogate() && unit + 1 != end && unit[1].isLowSurrogate())
                    edited.append(*++unit);
            }
            edited.append(QStringView(after));
            result.append(std::move(edited));
        });
    }

    return edit(lines, progress, [&before, &after](const QString &line, QStringList &result) {
        const QStringView text(line);
        qsizetype found = text.indexOf(before, 0, Qt::CaseSensitive);
        if (found < 0) {
            result.append(line);
            return;
        }
        QString edited;
        qsizetype done = 0;
        do {
            edited.append(text.mid(done, found - done));
            edited.append(QStringView(after));
            done = found + before.size();
            found = text.indexOf(before, done, Qt::CaseSensitive);
        } while (found >= 0);
        edited.append(text.mid(done));
        result.append(std::move(edited));
    });
}

} // namespace LineEdit
