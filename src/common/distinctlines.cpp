#include "distinctlines.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// Where a line's text begins: the chunk's index in the upper bits, the byte in the lower.
constexpr int ChunkShift = 20;
constexpr size_t ChunkSize = size_t(1) << ChunkShift;
// A line longer than this has chunks of its own, so that a chunk is never left mostly empty.
constexpr size_t OwnChunkBytes = ChunkSize / 8;

// A slot holds that place plus one (0: an empty slot) above the lowest 24 bits of the hash: most
// lines found on the way are passed without a look at their text, and a table of up to 2^24
// slots grows without taking a single hash again.
constexpr int TagBits = 24;
constexpr quint64 TagMask = (quint64(1) << TagBits) - 1;
constexpr int PositionBits = 64 - TagBits;
constexpr size_t MaxChunks = (size_t(1) << (PositionBits - ChunkShift)) - 1;

constexpr size_t InitialSlots = 64;

quint64 tagOf(size_t hash)
{
    return quint64(hash) & TagMask;
}

quint64 slotOf(quint64 position, size_t hash)
{
    return ((position + 1) << TagBits) | tagOf(hash);
}

size_t lengthBytes(quint64 length)
{
    size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

} // namespace

DistinctLines::DistinctLines(HashFunction hash) : m_hash(hash) { }

DistinctLines::~DistinctLines() = default;

bool DistinctLines::insert(QStringView line, size_t hash)
{
    if (!m_slots || quint64(m_size + 1) * 4 > quint64(m_mask + 1) * 3)
        grow();
    const quint64 tag = tagOf(hash);
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const quint64 slot = m_slots[i];
        if (slot == 0) {
            m_slots[i] = slotOf(append(line), hash);
            ++m_size;
            return true;
        }
        if ((slot & TagMask) == tag && equals(storedAt((slot >> TagBits) - 1), line))
            return false;
    }
}

bool DistinctLines::contains(QStringView line, size_t hash) const
{
    if (!m_slots)
        return false;
    const quint64 tag = tagOf(hash);
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const quint64 slot = m_slots[i];
        if (slot == 0)
            return false;
        if ((slot & TagMask) == tag && equals(storedAt((slot >> TagBits) - 1), line))
            return true;
    }
}

DistinctLines::Stored DistinctLines::decode(const char *entry)
{
    const auto *at = reinterpret_cast<const uchar *>(entry);
    quint64 length = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = *at++;
        length |= quint64(byte & 0x7f) << shift;
        if (byte < 0x80)
            break;
    }
    Stored stored;
    stored.units = qsizetype(length >> 1);
    stored.wide = length & 1;
    if (stored.wide && (quintptr(at) & 1))
        ++at;
    stored.text = reinterpret_cast<const char *>(at);
    stored.bytes = size_t(stored.text - entry) + size_t(stored.units) * (stored.wide ? 2 : 1);
    return stored;
}

bool DistinctLines::equals(const Stored &stored, QStringView line)
{
    if (stored.units != line.size())
        return false;
    if (stored.wide)
        return std::memcmp(stored.text, line.utf16(), size_t(line.size()) * 2) == 0;
    return QtPrivate::equalStrings(line, QLatin1StringView(stored.text, stored.units));
}

DistinctLines::Stored DistinctLines::storedAt(quint64 position) const
{
    return decode(m_chunks[size_t(position >> ChunkShift)].data.get()
                  + (position & (ChunkSize - 1)));
}

quint64 DistinctLines::append(QStringView line)
{
    const bool wide = !QtPrivate::isLatin1(line);
    const quint64 length = (quint64(line.size()) << 1) | quint64(wide);
    const size_t textBytes = size_t(line.size()) * (wide ? 2 : 1);
    const size_t mostBytes = lengthBytes(length) + (wide ? 1 : 0) + textBytes;

    // Everything that may throw comes before the first change.
    size_t index = m_current;
    size_t spanned = 0;
    if (mostBytes > OwnChunkBytes)
        spanned = (mostBytes + ChunkSize - 1) / ChunkSize;
    else if (index == size_t(-1) || m_chunks[index].used + mostBytes > ChunkSize)
        spanned = 1;
    if (spanned > 0) {
        index = m_chunks.size();
        if (spanned > MaxChunks - index)
            throw std::bad_alloc();
        if (m_chunks.capacity() < index + spanned)
            m_chunks.reserve(std::max(2 * m_chunks.capacity(), index + spanned));
        std::unique_ptr<char[]> data(new char[mostBytes > OwnChunkBytes ? mostBytes : ChunkSize]);
        m_chunks.resize(index + spanned);
        m_chunks[index].data = std::move(data);
        if (mostBytes <= OwnChunkBytes)
            m_current = index;
    }

    Chunk &chunk = m_chunks[index];
    char *const entry = chunk.data.get() + chunk.used;
    const quint64 position = (quint64(index) << ChunkShift) + chunk.used;
    auto *at = reinterpret_cast<uchar *>(entry);
    quint64 rest = length;
    for (; rest >= 0x80; rest >>= 7)
        *at++ = uchar(rest | 0x80);
    *at++ = uchar(rest);
    if (wide && (quintptr(at) & 1))
        *at++ = 0;
    if (wide) {
        std::memcpy(at, line.utf16(), textBytes);
    } else {
        for (qsizetype i = 0; i < line.size(); ++i)
            at[i] = uchar(line[i].unicode());
    }
    chunk.used = size_t(at + textBytes - reinterpret_cast<uchar *>(chunk.data.get()));
    return position;
}

void DistinctLines::grow()
{
    const size_t capacity = m_slots ? 2 * (m_mask + 1) : InitialSlots;
    std::unique_ptr<quint64[]> slots(new quint64[capacity]());
    const size_t mask = capacity - 1;
    const auto place = [&](quint64 slot, size_t hash) {
        size_t i = hash & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    };
    if (mask <= TagMask) {
        for (size_t i = 0; i <= m_mask && m_slots; ++i) {
            if (m_slots[i] != 0)
                place(m_slots[i], size_t(m_slots[i] & TagMask));
        }
    } else {
        // The hashes are taken again from the text, read in the order it was written.
        std::u16string widened;
        for (size_t index = 0; index < m_chunks.size(); ++index) {
            const Chunk &chunk = m_chunks[index];
            for (size_t offset = 0; offset < chunk.used;) {
                const Stored stored = decode(chunk.data.get() + offset);
                QStringView text;
                if (stored.wide) {
                    text = QStringView(reinterpret_cast<const char16_t *>(stored.text),
                                       stored.units);
                } else {
                    widened.resize(size_t(stored.units));
                    for (qsizetype i = 0; i < stored.units; ++i)
                        widened[size_t(i)] = uchar(stored.text[i]);
                    text = widened;
                }
                const size_t hash = m_hash(text);
                place(slotOf((quint64(index) << ChunkShift) + offset, hash), hash);
                offset += stored.bytes;
            }
        }
    }
    m_slots = std::move(slots);
    m_mask = mask;
}
