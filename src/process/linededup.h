#pragma once

#include "common/taskpool.h"

#include <QSet>
#include <QStringList>
#include <QThread>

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
    template <typename Work>
    void onEveryShard(Work work);

    std::vector<QSet<QString>> m_shards;
    TaskPool m_pool;
};
