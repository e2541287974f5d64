#include "lineset.h"

#include "distinctlines.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"

#include <QHash>

#include <vector>

LineSet::LineSet(HashFunction hash) : m_hash(hash), m_lines(std::make_unique<DistinctLines>()) { }

LineSet::~LineSet() = default;

size_t LineSet::hash(QStringView line)
{
    return qHash(line);
}

bool LineSet::insert(QStringView line)
{
    return m_lines->insert(line, m_hash(line));
}

bool LineSet::insert(QStringView line, size_t hash)
{
    return m_lines->insert(line, hash);
}

bool LineSet::contains(QStringView line) const
{
    return m_lines->contains(line, m_hash(line));
}

qsizetype LineSet::size() const
{
    return m_lines->size();
}

std::optional<QStringList> LineSet::select(const QStringList &lines, bool inSet,
                                           LineProgress &progress) const
{
    if (progress.stopRequested())
        return std::nullopt;
    const qsizetype count = lines.size();
    progress.start(int(count));

    std::vector<QStringList> parts(ParallelChunks::chunkCount(count));
    using ParallelChunks::chunkBegin;
    const auto chunkEnd = [count](qsizetype k) { return ParallelChunks::chunkEnd(k, count); };
    const auto selectChunk = [&](qsizetype k) {
        QStringList &part = parts[k];
        for (qsizetype i = chunkBegin(k); i < chunkEnd(k); ++i) {
            if (contains(lines.at(i)) == inSet)
                part.append(lines.at(i));
        }
    };
    const auto report = [&](qsizetype k) {
        for (qsizetype i = chunkBegin(k); i < chunkEnd(k); ++i) {
            if (!progress.lineDone(int(i)))
                return false;
        }
        return true;
    };
    if (!ParallelChunks::run(qsizetype(parts.size()), selectChunk, report))
        return std::nullopt;

    return ParallelChunks::joined(parts);
}
