#pragma once

#include <QtCore/qglobal.h>

#if defined(VRXNUM_LIBRARY)
#  define VRXNUM_EXPORT Q_DECL_EXPORT
#else
#  define VRXNUM_EXPORT Q_DECL_IMPORT
#endif
