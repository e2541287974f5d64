#pragma once

#include <QStringView>

#include <memory>
#include <vector>

// A set of lines that keeps the text of each once, one after the other in large chunks, and
// finds it through an open-addressing table of slots that hold part of the line's hash and where
// its text begins. Lines whose hashes agree are told apart by their text, so the set is exact.
//
// A line takes its units and a byte or two for its length: one byte a unit when every unit fits
// in one, as for digits. The table takes 8 bytes a slot and is kept between three eighths and
// three quarters full. Every allocation throws std::bad_alloc when memory runs short, and an
// insert that throws leaves the set as it was.
class DistinctLines
{
public:
    using HashFunction = size_t (*)(QStringView line);

    explicit DistinctLines(HashFunction hash);
    ~DistinctLines();
    DistinctLines(const DistinctLines &) = delete;
    DistinctLines &operator=(const DistinctLines &) = delete;

    // Adds the line unless an equal one is in the set; true when it was added. hash is the hash
    // function's value for the line, which the caller has computed already.
    bool insert(QStringView line, size_t hash);
    // Reads the set only: calls on several threads at once need no lock while none inserts.
    bool contains(QStringView line, size_t hash) const;
    qsizetype size() const { return m_size; }

private:
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        size_t used = 0;
    };

    // A line as kept: its length in front, then its units, one byte each or, two bytes aligned,
    // UTF-16.
    struct Stored
    {
        const char *text = nullptr;
        qsizetype units = 0;
        bool wide = false;
        size_t bytes = 0; // the length in front included
    };

    static Stored decode(const char *entry);
    static bool equals(const Stored &stored, QStringView line);
    Stored storedAt(quint64 position) const;
    quint64 append(QStringView line);
    void grow();

    HashFunction m_hash;
    std::vector<Chunk> m_chunks;
    size_t m_current = size_t(-1); // the chunk that short lines go to; none at first
    std::unique_ptr<quint64[]> m_slots;
    size_t m_mask = 0;
    qsizetype m_size = 0;
};
