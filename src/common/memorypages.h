#pragma once

#include <QtGlobal>

// Hints to the system about memory this process already owns. Each does nothing where the
// system cannot take it.
namespace MemoryPages {

// Faults in the pages that begin in [begin, end) now, on the calling thread, so that the thread
// that writes them later does not stop for each one. Ranges that follow each other cover each
// page once.
void populate(const void *begin, const void *end);

// Makes room for about this many bytes of small allocations on the calling thread's heap in a
// few large steps. glibc grows the heap of any thread but the first a page at a time, each step a
// call that takes the process's memory map for itself: threads that make millions of small
// allocations at once on new heaps, as in the first import of a process, wait on each other for
// most of their time. The room stays with the heap once it is given back.
void growThreadHeap(qint64 bytes);

// Gives the free pages of every heap back to the system. glibc keeps what was freed in the heap
// it came from, where the kernel, and a container's limit, still count it as the process's, and
// where only the threads of that heap can use it again. On the way it merges the small blocks
// that wait in the heaps' fast bins, on the calling thread, holding each heap's lock in turn:
// a call for the thread that frees lists, not for the GUI thread.
void giveBackFree();

} // namespace MemoryPages
