#pragma once

#include "vrxnum_global.h"

#include <QStringList>

// Where lists of millions of lines go once nobody shows them any more. Exported for the tests,
// in no installed header.
namespace ListDiscarder {

// Frees the list on a thread of its own when this is its last copy; freeing millions of lines
// takes long enough to freeze the window.
VRXNUM_EXPORT void discard(QStringList lines);
// Frees the list here and now when this is its last copy, pausing now and then: the thread that
// frees millions of lines would otherwise keep the allocator's locks from every other thread,
// the GUI thread too, until it is done.
VRXNUM_EXPORT void free(QStringList lines);

} // namespace ListDiscarder
