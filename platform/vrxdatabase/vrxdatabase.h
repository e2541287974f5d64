#pragma once

#include "vrxdatabase_global.h"

#include <QString>

// The folders last used for import and export, kept in the user's configuration.
class VRXDATABASE_EXPORT VRXDataBase
{
public:
    static QString getImportDir();
    static QString getExportDir();
    static void updateImportDir(const QString &dir);
    static void updateExportDir(const QString &dir);
};
