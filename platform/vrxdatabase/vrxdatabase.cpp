#include "vrxdatabase.h"
// PLACEHOLDER
QString VRXDataBase::getImportDir() { return {}; }
QString VRXDataBase::getExportDir() { return {}; }
void VRXDataBase::updateImportDir(const QString &) { }
void VRXDataBase::updateExportDir(const QString &) { }
