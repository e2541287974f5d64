#pragma once

#include "common/taskpool.h"

#include <QHash>
#include <QStringList>
#include <QThread>

#include <unordered_set>
#include <vector>

// Drops every line equal to one seen before, in this block or in any earlier one, keeping the
// first of them and the order. It holds one copy of each distinct line, no more.
//
// The lines seen are kept in shards by hash, one thread per shard: equal lines always meet in
// the same shard, and each shard sees its lines in input order, so the first one stays.
class LineDedup
{
public:
    explicit LineDedup(int shardCount = QThread::idealThreadCount());
    ~LineDedup();
    LineDedup(const LineDedup &) = delete;
    LineDedup &operator=(const LineDedup &) = delete;

    QStringList keepFirst(const QStringList &lines);
    qsizetype distinctCount() const;

private:
    struct LineHash
    {
        size_t operator()(const QString &line) const noexcept { return qHash(line); }
    };
    // Not QSet: it grows inside an insert that may not throw, so that memory running out would
    // end the process instead of failing the call with std::bad_alloc.
    using LineSet = std::unordered_set<QString, LineHash>;

    template <typename Work>
    void onEveryShard(Work work);

    std::vector<LineSet> m_shards;
    TaskPool m_pool;
};
