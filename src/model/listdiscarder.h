#pragma once

#include "vrxnum_global.h"

#include <QStringList>

#include <functional>

// Where lists of millions of lines go once nobody shows them any more. Exported for the tests,
// in no installed header.
namespace ListDiscarder {

// Frees the list on a thread of its own when this is its last copy; freeing millions of lines
// takes long enough to freeze the window. Once it has nothing more to free, that thread also
// sorts out what the freed lines left in the allocator's heaps, so that no other thread, the
// GUI thread least of all, pays for that on its next allocation.
VRXNUM_EXPORT void discard(QStringList lines);
// Runs on the discarding thread after each list it has freed, with the list's line count: lets
// a test see where and when lists go. Empty to run nothing; returns once the hook it replaces
// no longer runs.
VRXNUM_EXPORT void setAfterFree(std::function<void(qsizetype lines)> hook);
// Frees the list here and now when this is its last copy, pausing now and then: the thread that
// frees millions of lines would otherwise keep the allocator's locks from every other thread,
// the GUI thread too, until it is done.
VRXNUM_EXPORT void free(QStringList lines);

} // namespace ListDiscarder
