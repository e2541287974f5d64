#include "distinctlines.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

// Where a line's text begins: the chunk's index in the upper bits, the byte in the lower.
constexpr int ChunkShift = 20;
constexpr size_t ChunkSize = size_t(1) << ChunkShift;
// A line longer than this has chunks of its own, so that a chunk is never left mostly empty.
constexpr size_t OwnChunkBytes = ChunkSize / 8;

// A slot: 0 when empty; else the low KeyBits of the line's hash under a payload, and above that
// the flag of a line held whole. The payload is the number itself, or the place of the text plus
// one. Both fit in 37 bits: 99999999999 < 2^37.
constexpr int KeyBits = 26;
constexpr quint64 KeyMask = (quint64(1) << KeyBits) - 1;
constexpr int PayloadBits = 37;
constexpr quint64 Inline = quint64(1) << 63;
constexpr size_t MaxChunks = (size_t(1) << (PayloadBits - ChunkShift)) - 1;
constexpr int NumberUnits = 11;

// The directory is indexed by the key's upper DirectoryBits; a segment of depth d is chosen by
// the upper d of them and places its slots by the rest of the key.
constexpr int DirectoryBits = 8;
constexpr int DirectoryShift = KeyBits - DirectoryBits;

// A segment grows once it would be more than 4/5 full, to be about 16/25 full: the table then
// takes at most 12.5 bytes a member, plus the one segment that grows. Slots below a page double
// instead, where a quarter would be a few slots.
constexpr size_t PageBytes = 4096;
constexpr size_t PageSlots = PageBytes / sizeof(quint64);
constexpr size_t SmallestSlots = 16;
// From this size a segment splits rather than grows, so that the one that grows is a small part
// of a large table; below it, a small set has few segments.
constexpr size_t SplitSlots = 16 * PageSlots;

bool tooFull(size_t count, size_t capacity)
{
    return count * 5 > capacity * 4;
}

// The capacity for count members right after a segment grows.
size_t capacityFor(size_t count)
{
    const size_t wanted = std::max(SmallestSlots, (count * 25 + 15) / 16);
    if (wanted < PageSlots) {
        size_t capacity = SmallestSlots;
        while (capacity < wanted)
            capacity *= 2;
        return capacity;
    }
    return (wanted + PageSlots - 1) / PageSlots * PageSlots;
}

// The slot of a line of exactly 11 ASCII digits, or 0 for any other line.
quint64 inlineSlot(QStringView line, quint64 key)
{
    if (line.size() != NumberUnits)
        return 0;
    quint64 value = 0;
    for (const QChar c : line) {
        const unsigned digit = unsigned(c.unicode()) - u'0';
        if (digit > 9)
            return 0;
        value = value * 10 + digit;
    }
    return Inline | (value << KeyBits) | key;
}

quint64 textSlot(quint64 position, quint64 key)
{
    return ((position + 1) << KeyBits) | key;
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

// The slots of one segment, zeroed. From a page on they are mapped on their own, so that what
// a segment gives up when it grows goes back to the system at once and leaves no hole in a
// heap; AddressSanitizer checks the accesses only in memory it hands out itself.
class DistinctLines::Slots
{
public:
    Slots() = default;
    explicit Slots(size_t capacity) : m_capacity(capacity)
    {
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
        if (capacity >= PageSlots) {
            // Populated: the first access to an unpopulated page is most often a read, which
            // maps the zero page, and the write after it then faults again and flushes the
            // other cores' TLBs.
            void *mapped = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            // A process has a limit on its mappings too, which many large sets could reach
            // before memory runs short: the heap then.
            if (mapped != MAP_FAILED) {
                m_slots = static_cast<quint64 *>(mapped);
                m_mapped = true;
                return;
            }
        }
#endif
        m_slots = static_cast<quint64 *>(std::calloc(capacity, sizeof(quint64)));
        if (!m_slots)
            throw std::bad_alloc();
    }
    ~Slots()
    {
        release();
    }
    Slots(const Slots &) = delete;
    Slots &operator=(const Slots &) = delete;
    Slots(Slots &&other) noexcept
        : m_slots(std::exchange(other.m_slots, nullptr)),
          m_capacity(std::exchange(other.m_capacity, 0)),
          m_mapped(std::exchange(other.m_mapped, false))
    {
    }
    Slots &operator=(Slots &&other) noexcept
    {
        release();
        m_slots = std::exchange(other.m_slots, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
        return *this;
    }

    quint64 &operator[](size_t i) const
    {
        return m_slots[i];
    }
    size_t capacity() const
    {
        return m_capacity;
    }
    size_t bytes() const
    {
        return m_capacity * sizeof(quint64);
    }

private:
    void release()
    {
#if defined(Q_OS_LINUX)
        if (m_mapped) {
            munmap(m_slots, bytes());
            return;
        }
#endif
        std::free(m_slots);
    }

    quint64 *m_slots = nullptr;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

struct DistinctLines::Segment
{
    Slots slots;
    size_t count = 0;
    int depth = 0;
    unsigned prefix = 0; // the upper depth bits of the directory index it has

    size_t home(quint64 key) const
    {
        const int bits = KeyBits - depth;
        const quint64 low = key & ((quint64(1) << bits) - 1);
        return size_t((low * slots.capacity()) >> bits);
    }

    // The slot equal to wanted, or else the empty slot that ends the search; match tells a text
    // slot whose key is the line's apart from another line's.
    template <typename Match>
    size_t find(quint64 key, quint64 wanted, Match match) const
    {
        const size_t capacity = slots.capacity();
        for (size_t i = home(key);;) {
            const quint64 slot = slots[i];
            if (slot == 0 || slot == wanted)
                return i;
            if (wanted == 0 && !(slot & Inline) && (slot & KeyMask) == key && match(slot))
                return i;
            if (++i == capacity)
                i = 0;
        }
    }

    void place(quint64 slot)
    {
        const size_t capacity = slots.capacity();
        size_t i = home(slot & KeyMask);
        while (slots[i] != 0) {
            if (++i == capacity)
                i = 0;
        }
        slots[i] = slot;
    }
};

DistinctLines::DistinctLines() = default;

DistinctLines::~DistinctLines() = default;

DistinctLines::Segment &DistinctLines::segmentOf(quint64 key) const
{
    return *m_segments[m_directory[key >> DirectoryShift]];
}

bool DistinctLines::insert(QStringView line, size_t hash)
{
    if (m_segments.empty()) {
        auto first = std::make_unique<Segment>();
        first->slots = Slots(SmallestSlots);
        m_segments.reserve(1);
        m_segments.push_back(std::move(first));
    }
    const quint64 key = quint64(hash) & KeyMask;
    const quint64 number = inlineSlot(line, key);
    const auto match = [&](quint64 slot) { return equals(storedAt((slot >> KeyBits) - 1), line); };
    Segment *segment = &segmentOf(key);
    size_t i = segment->find(key, number, match);
    if (segment->slots[i] != 0)
        return false;
    if (tooFull(segment->count + 1, segment->slots.capacity())) {
        do {
            makeRoom(*segment);
            segment = &segmentOf(key);
        } while (tooFull(segment->count + 1, segment->slots.capacity()));
        i = segment->find(key, number, match);
    }
    segment->slots[i] = number != 0 ? number : textSlot(append(line), key);
    ++segment->count;
    ++m_size;
    return true;
}

bool DistinctLines::contains(QStringView line, size_t hash) const
{
    if (m_segments.empty())
        return false;
    const quint64 key = quint64(hash) & KeyMask;
    const Segment &segment = segmentOf(key);
    const size_t i = segment.find(key, inlineSlot(line, key), [&](quint64 slot) {
        return equals(storedAt((slot >> KeyBits) - 1), line);
    });
    return segment.slots[i] != 0;
}

void DistinctLines::prefetch(size_t hash) const
{
    if (m_segments.empty())
        return;
    const quint64 key = quint64(hash) & KeyMask;
    const Segment &segment = segmentOf(key);
    __builtin_prefetch(&segment.slots[segment.home(key)]);
}

size_t DistinctLines::tableBytes() const
{
    size_t bytes = 0;
    for (const std::unique_ptr<Segment> &segment : m_segments)
        bytes += segment->slots.bytes();
    return bytes;
}

void DistinctLines::makeRoom(Segment &segment)
{
    if (segment.slots.capacity() >= SplitSlots && segment.depth < DirectoryBits) {
        split(segment);
        return;
    }
    Slots grown(std::max(capacityFor(segment.count + 1), segment.slots.capacity() + 1));
    std::swap(segment.slots, grown);
    for (size_t i = 0; i < grown.capacity(); ++i) {
        if (grown[i] != 0)
            segment.place(grown[i]);
    }
}

void DistinctLines::split(Segment &segment)
{
    // The key's bit below those that chose the segment tells its two halves apart.
    const quint64 upper = quint64(1) << (KeyBits - 1 - segment.depth);
    size_t upperCount = 0;
    for (size_t i = 0; i < segment.slots.capacity(); ++i)
        upperCount += segment.slots[i] & upper ? 1 : 0;

    // Everything that may throw comes before the first change.
    auto upperHalf = std::make_unique<Segment>();
    upperHalf->slots = Slots(capacityFor(upperCount + 1));
    Slots lowerSlots(capacityFor(segment.count - upperCount + 1));
    if (m_segments.capacity() == m_segments.size())
        m_segments.reserve(size_t(1) << DirectoryBits);

    upperHalf->depth = segment.depth + 1;
    upperHalf->prefix = segment.prefix * 2 + 1;
    upperHalf->count = upperCount;
    std::swap(segment.slots, lowerSlots);
    segment.depth += 1;
    segment.prefix *= 2;
    segment.count -= upperCount;
    for (size_t i = 0; i < lowerSlots.capacity(); ++i) {
        const quint64 slot = lowerSlots[i];
        if (slot != 0)
            (slot & upper ? *upperHalf : segment).place(slot);
    }

    const int span = 1 << (DirectoryBits - upperHalf->depth);
    const auto index = static_cast<unsigned char>(m_segments.size());
    std::fill_n(m_directory + upperHalf->prefix * span, span, index);
    m_segments.push_back(std::move(upperHalf));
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
