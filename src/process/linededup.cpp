#include "linededup.h"

#include "distinctlines.h"

#include "common/parallelchunks.h"

#include <QHash>

#include <algorithm>

LineDedup::LineDedup(int shardCount, HashFunction hash)
    : m_hash(hash), m_shards(std::clamp(shardCount, 1, 255)), m_pool(int(m_shards.size()) - 1)
{
    for (std::unique_ptr<DistinctLines> &shard : m_shards)
        shard = std::make_unique<DistinctLines>(hash);
}

LineDedup::~LineDedup() = default;

size_t LineDedup::hash(QStringView line)
{
    return qHash(line);
}

int LineDedup::shardOf(size_t hash) const
{
    // By the upper half of the hash: the shards' tables choose their slots by the lower one.
    return int((quint64(quint32(quint64(hash) >> 32)) * m_shards.size()) >> 32);
}

QStringList LineDedup::keepFirst(const QStringList &lines)
{
    const qsizetype count = lines.size();
    const int shardCount = int(m_shards.size());
    if (shardCount == 1 || count < 4096) {
        QStringList kept;
        for (const QString &line : lines) {
            const size_t hash = m_hash(line);
            if (m_shards[shardOf(hash)]->insert(line, hash))
                kept.append(line);
        }
        return kept;
    }

    std::vector<size_t> hashes(count);
    // 0xFF: a line seen before; otherwise its shard until that shard has looked at it.
    std::vector<quint8> shardOfLine(count);
    auto hashParts = [&](qsizetype part) {
        const qsizetype begin = count * part / shardCount;
        const qsizetype end = count * (part + 1) / shardCount;
        for (qsizetype i = begin; i < end; ++i) {
            hashes[i] = m_hash(lines.at(i));
            shardOfLine[i] = quint8(shardOf(hashes[i]));
        }
    };
    ParallelChunks::Detail::runWave(&m_pool, 0, shardCount, hashParts);
    auto keepInShard = [&](qsizetype shard) {
        DistinctLines &seen = *m_shards[shard];
        for (qsizetype i = 0; i < count; ++i) {
            if (shardOfLine[i] == shard && !seen.insert(lines.at(i), hashes[i]))
                shardOfLine[i] = 0xFF;
        }
    };
    ParallelChunks::Detail::runWave(&m_pool, 0, shardCount, keepInShard);

    QStringList kept;
    kept.reserve(count - std::count(shardOfLine.begin(), shardOfLine.end(), quint8(0xFF)));
    for (qsizetype i = 0; i < count; ++i) {
        if (shardOfLine[i] != 0xFF)
            kept.append(lines.at(i));
    }
    return kept;
}

qsizetype LineDedup::distinctCount() const
{
    qsizetype count = 0;
    for (const std::unique_ptr<DistinctLines> &shard : m_shards)
        count += shard->size();
    return count;
}
