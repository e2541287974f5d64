#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DistinctLines;
class LineProgress;

// The lines of a list that others are held against, as a blacklist or the numbers called
// already: each kept once, as DistinctLines keeps it (about 12 bytes for a phone number), and
// found by its text, so that only an equal line is in the set.
//
// It is filled on one thread. Once filled, contains() and select() only read it, and any
// number of threads may call them at once.
class LineSet
{
public:
    using HashFunction = size_t (*)(QStringView line);

    // hash: the seam through which tests make different lines share a hash.
    explicit LineSet(HashFunction hash = &LineSet::hash);
    ~LineSet();
    LineSet(const LineSet &) = delete;
    LineSet &operator=(const LineSet &) = delete;

    // True when the line was not in the set yet. Throws std::bad_alloc when memory runs short,
    // the set then as it was.
    bool insert(QStringView line);
    // The same with hashOf(line), taken before, on any thread.
    bool insert(QStringView line, size_t hash);
    size_t hashOf(QStringView line) const { return m_hash(line); }
    bool contains(QStringView line) const;
    qsizetype size() const;

    // The lines that are in the set (inSet) or that are not, in their order; nothing when the
    // pass was asked to stop.
    std::optional<QStringList> select(const QStringList &lines, bool inSet,
                                      LineProgress &progress) const;

    static size_t hash(QStringView line);

private:
    HashFunction m_hash;
    std::unique_ptr<DistinctLines> m_lines;
};
