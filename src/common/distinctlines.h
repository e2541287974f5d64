#pragma once

#include <QStringView>

#include <memory>
#include <vector>

// A set of lines, exact: two lines are the same member only when they are equal unit for unit.
//
// Each member has a slot of 8 bytes in an open-addressing table, with the low 26 bits of its
// hash. A line of exactly 11 ASCII digits, a phone number, is held in its slot whole; any other
// line's slot says where its text begins in large chunks, where it takes its units and a byte or
// two for its length: one byte a unit when every unit fits in one. Whether a line is held in its
// slot depends on its text alone, so a line and a line held differently are never equal.
//
// The table is in up to 256 segments, chosen by the upper bits of the 26, each of which grows on
// its own or splits in two: a slot carries all the bits that place it, so no line is hashed
// again. A segment grows once it would be more than four fifths full, by a quarter once it spans
// pages, so that the slots take 10 to 12.5 bytes a member of a large set; while one segment
// grows, its old and new slots are held at once, no more. Slots of a page or more are mapped
// from the system where it allows, and given back whole.
//
// Every allocation throws std::bad_alloc when memory runs short, and an insert that throws
// leaves the set as it was.
class DistinctLines
{
public:
    DistinctLines();
    ~DistinctLines();
    DistinctLines(const DistinctLines &) = delete;
    DistinctLines &operator=(const DistinctLines &) = delete;

    // Adds the line unless an equal one is in the set; true when it was added. hash is the
    // value of the set's hash function for the line, which the caller has computed already.
    bool insert(QStringView line, size_t hash);
    // Reads the set only: calls on several threads at once need no lock while none inserts.
    bool contains(QStringView line, size_t hash) const;
    qsizetype size() const { return m_size; }
    // Asks for the memory where a line of this hash is looked for first, ahead of an insert or
    // a look-up: a table larger than the caches costs a wait for memory a line, unless several
    // such waits overlap.
    void prefetch(size_t hash) const;

    // The bytes that the slots of the table take.
    size_t tableBytes() const;
    // How many segments the table is in.
    int segmentCount() const { return int(m_segments.size()); }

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
    };

    class Slots;
    struct Segment;

    static Stored decode(const char *entry);
    static bool equals(const Stored &stored, QStringView line);
    Stored storedAt(quint64 position) const;
    quint64 append(QStringView line);
    Segment &segmentOf(quint64 key) const;
    void makeRoom(Segment &segment);
    void split(Segment &segment);

    std::vector<Chunk> m_chunks;
    size_t m_current = size_t(-1); // the chunk that short lines go to; none at first
    std::vector<std::unique_ptr<Segment>> m_segments;
    // The segment of each value of the key's upper 8 bits, an index into m_segments.
    unsigned char m_directory[256] = {};
    qsizetype m_size = 0;
};
