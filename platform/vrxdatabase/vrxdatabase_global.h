#pragma once

#include <QtCore/qglobal.h>

#if defined(VRXDATABASE_LIBRARY)
#  define VRXDATABASE_EXPORT Q_DECL_EXPORT
#else
#  define VRXDATABASE_EXPORT Q_DECL_IMPORT
#endif
