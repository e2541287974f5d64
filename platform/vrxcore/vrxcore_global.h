#pragma once

#include <QtCore/qglobal.h>

#if defined(VRXCORE_LIBRARY)
#  define VRXCORE_EXPORT Q_DECL_EXPORT
#else
#  define VRXCORE_EXPORT Q_DECL_IMPORT
#endif
