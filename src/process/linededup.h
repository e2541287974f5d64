#pragma once

#include "common/taskpool.h"

#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

class DistinctLines;
class LineProgress;

// Drops every line equal to one seen before, in this block or in any earlier one, keeping the
// first of them and the order. It holds one copy of each distinct line, no more.
//
// The lines seen are kept in shards by hash, one thread per shard: equal lines always meet in
// the same shard, and each shard sees its lines in input order, so the first one stays. When
// memory runs short, keepFirst() throws std::bad_alloc; the lines of that call may then count as
// seen in some shards.
class LineDedup
{
public:
    using HashFunction = size_t (*)(QStringView line);

    // hash: the seam through which tests make different lines share a hash.
    explicit LineDedup(int shardCount = QThread::idealThreadCount(),
                       HashFunction hash = &LineDedup::hash);
    ~LineDedup();
    LineDedup(const LineDedup &) = delete;
    LineDedup &operator=(const LineDedup &) = delete;

    QStringList keepFirst(const QStringList &lines);
    // The same in steps, reported to progress and given up between them once it asks: nothing
    // then. The lines of the steps done count as seen.
    std::optional<QStringList> keepFirst(const QStringList &lines, LineProgress &progress);
    qsizetype distinctCount() const;
    // The bytes that the slots of the shards' tables take, the lines of text kept not included.
    size_t tableBytes() const;

    static size_t hash(QStringView line);

private:
    int shardOf(size_t hash) const;

    HashFunction m_hash;
    std::vector<std::unique_ptr<DistinctLines>> m_shards;
    TaskPool m_pool;
};
