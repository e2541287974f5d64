#include "memorypages.h"

#include <algorithm>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace MemoryPages {

void populate(const void *begin, const void *end)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    static const quintptr pageSize = quintptr(sysconf(_SC_PAGESIZE));
    const auto pageUp
            = [](const void *p) { return (quintptr(p) + pageSize - 1) & ~(pageSize - 1); };
    const quintptr first = pageUp(begin);
    const quintptr last = pageUp(end);
    // Kernels before 5.14 answer EINVAL: the pages are then faulted in as they are written.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(end);
#endif
}

void growThreadHeap(qint64 bytes)
{
#if defined(__GLIBC__)
    // Well below the 128 KiB from which glibc may answer with a mapping of its own, which would
    // leave the heap as it is.
    constexpr size_t Piece = 60 * 1024;
    constexpr int MostPieces = 64;
    void *pieces[MostPieces];
    const int count = int(std::clamp<qint64>(bytes / qint64(Piece), 0, MostPieces));
    for (int i = 0; i < count; ++i) {
        pieces[i] = std::malloc(Piece);
        // Keeps the compiler from leaving out an allocation that is freed unused.
        asm volatile("" : : "r"(pieces[i]) : "memory");
    }
    // The last first: each piece then joins the free space at the heap's end.
    for (int i = count; i-- > 0;)
        std::free(pieces[i]);
#else
    Q_UNUSED(bytes);
#endif
}

void giveBackFree()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace MemoryPages
