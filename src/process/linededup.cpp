#include "linededup.h"

#include "common/distinctlines.h"
#include "common/lineprogress.h"
#include "common/parallelchunks.h"

#include <QHash>

#include <algorithm>

namespace {

// How many lines ahead of an insert the memory for it is asked for.
constexpr int LookAhead = 16;

} // namespace

LineDedup::LineDedup(int shardCount, HashFunction hash)
    : m_hash(hash), m_shards(std::clamp(shardCount, 1, 255)), m_pool(int(m_shards.size()) - 1)
{
    for (std::unique_ptr<DistinctLines> &shard : m_shards)
        shard = std::make_unique<DistinctLines>();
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
        size_t ahead[LookAhead];
        for (qsizetype i = 0; i < count + LookAhead; ++i) {
            size_t &hash = ahead[i % LookAhead];
            if (i >= LookAhead) {
                const QString &line = lines.at(i - LookAhead);
                if (m_shards[shardOf(hash)]->insert(line, hash))
                    kept.append(line);
            }
            if (i < count) {
                hash = m_hash(lines.at(i));
                m_shards[shardOf(hash)]->prefetch(hash);
            }
        }
        return kept;
    }

    std::vector<size_t> hashes(count);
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
    // Every shard reads the shard of every line while the others mark theirs: the marks have
    // bytes of their own, each written by the one shard of its line and read once all are done.
    std::vector<quint8> seenBefore(count);
    auto keepInShard = [&](qsizetype shard) {
        DistinctLines &seen = *m_shards[shard];
        qsizetype ahead[LookAhead];
        qsizetype next = 0;
        const auto nextOfShard = [&] {
            while (next < count && shardOfLine[next] != shard)
                ++next;
            return next < count ? next++ : -1;
        };
        for (qsizetype &i : ahead) {
            i = nextOfShard();
            if (i >= 0)
                seen.prefetch(hashes[i]);
        }
        for (int k = 0; ahead[k] >= 0; k = (k + 1) % LookAhead) {
            const qsizetype i = ahead[k];
            if (!seen.insert(lines.at(i), hashes[i]))
                seenBefore[i] = 1;
            ahead[k] = nextOfShard();
            if (ahead[k] >= 0)
                seen.prefetch(hashes[ahead[k]]);
        }
    };
    ParallelChunks::Detail::runWave(&m_pool, 0, shardCount, keepInShard);

    QStringList kept;
    kept.reserve(count - std::count(seenBefore.begin(), seenBefore.end(), quint8(1)));
    for (qsizetype i = 0; i < count; ++i) {
        if (!seenBefore[i])
            kept.append(lines.at(i));
    }
    return kept;
}

std::optional<QStringList> LineDedup::keepFirst(const QStringList &lines, LineProgress &progress)
{
    if (progress.stopRequested())
        return std::nullopt;
    const qsizetype count = lines.size();
    progress.start(int(count));
    // A hundred steps for the bar, each of them large enough for every shard's thread, and a
    // multiple of the hundred lines at which progress is reported.
    const qsizetype step = qMax<qsizetype>(64000, count / 100 / 100 * 100);
    // Room for every line up front, as an extraction makes it: a list that grows copies itself
    // into new memory under the allocator's lock.
    QStringList kept;
    kept.reserve(count);
    for (qsizetype begin = 0; begin < count; begin += step) {
        if (!progress.lineDone(int(begin)))
            return std::nullopt;
        kept.append(keepFirst(lines.mid(begin, step)));
    }
    // The last line, where no step began at it.
    if (count > 0 && (count - 1) % step != 0 && !progress.lineDone(int(count - 1)))
        return std::nullopt;
    if (kept.size() < kept.capacity() / 2)
        kept.squeeze();
    return kept;
}

qsizetype LineDedup::distinctCount() const
{
    qsizetype count = 0;
    for (const std::unique_ptr<DistinctLines> &shard : m_shards)
        count += shard->size();
    return count;
}

size_t LineDedup::tableBytes() const
{
    size_t bytes = 0;
    for (const std::unique_ptr<DistinctLines> &shard : m_shards)
        bytes += shard->tableBytes();
    return bytes;
}
