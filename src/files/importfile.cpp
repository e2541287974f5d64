#include "importfile.h"
#include "model/numbermodel.h"
// PLACEHOLDER
ImportFile::ImportFile(QObject *parent) : QThread(parent), m_model(new NumberModel(nullptr)) { }
ImportFile::~ImportFile() = default;
void ImportFile::setFileName(const QString &fileName) { m_fileName = fileName; }
void ImportFile::stop() { m_stop = true; }
NumberModel *ImportFile::model() const { return m_model; }
void ImportFile::run() { }
