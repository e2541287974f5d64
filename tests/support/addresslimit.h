#pragma once

#include <QtGlobal>

#include <functional>

#ifdef Q_OS_UNIX
// Runs work in a forked child whose address space may grow by headroom bytes beyond what it
// takes when the child starts, and returns the child's exit code: what work returned, 4 when the
// limit could not be set, -1 when a signal ended the child. work runs under the limit from its
// first line.
int exitCodeUnderAddressLimit(qint64 headroom, const std::function<int()> &work);
#endif
