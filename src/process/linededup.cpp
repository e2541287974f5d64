#include "linededup.h"

#include "common/parallelchunks.h"

#include <algorithm>
#include <utility>

namespace {

// Not the hash the sets use inside, so that a shard's set still spreads its lines well.
constexpr size_t ShardSeed = 0x9e3779b9;

} // namespace

LineDedup::LineDedup(int shardCount)
    : m_shards(std::clamp(shardCount, 1, 255)), m_pool(int(m_shards.size()) - 1)
{
}

LineDedup::~LineDedup()
{
    // Freeing millions of lines takes long on one thread.
    onEveryShard([this](int shard) { LineSet().swap(m_shards[shard]); });
}

template <typename Work>
void LineDedup::onEveryShard(Work work)
{
    ParallelChunks::Detail::runWave(&m_pool, 0, qsizetype(m_shards.size()), work);
}

QStringList LineDedup::keepFirst(const QStringList &lines)
{
    const qsizetype count = lines.size();
    const int shardCount = int(m_shards.size());
    if (shardCount == 1 || count < 4096) {
        QStringList kept;
        for (const QString &line : lines) {
            if (m_shards[qHash(line, ShardSeed) % shardCount].insert(line).second)
                kept.append(line);
        }
        return kept;
    }

    // 0xFF: a line seen before; otherwise its shard until that shard has looked at it.
    std::vector<quint8> shardOf(count);
    onEveryShard([&](int part) {
        const qsizetype begin = count * part / shardCount;
        const qsizetype end = count * (part + 1) / shardCount;
        for (qsizetype i = begin; i < end; ++i)
            shardOf[i] = quint8(qHash(lines.at(i), ShardSeed) % shardCount);
    });
    onEveryShard([&](int shard) {
        LineSet &seen = m_shards[shard];
        for (qsizetype i = 0; i < count; ++i) {
            if (shardOf[i] == shard && !seen.insert(lines.at(i)).second)
                shardOf[i] = 0xFF;
        }
    });

    QStringList kept;
    kept.reserve(count - std::count(shardOf.begin(), shardOf.end(), quint8(0xFF)));
    for (qsizetype i = 0; i < count; ++i) {
        if (shardOf[i] != 0xFF)
            kept.append(lines.at(i));
    }
    return kept;
}

qsizetype LineDedup::distinctCount() const
{
    qsizetype count = 0;
    for (const LineSet &shard : m_shards)
        count += qsizetype(shard.size());
    return count;
}
