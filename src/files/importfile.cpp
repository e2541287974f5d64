#include "importfile.h"

#include "linereader.h"
#include "model/numbermodel.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

namespace {

void logFailure(const QString &reason)
{
    const QDateTime now = QDateTime::currentDateTime();
    qDebug().nospace() << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' ' << reason
                       << ' ';
}

} // namespace

ImportFile::ImportFile(QObject *parent) : QThread(parent), m_model(new NumberModel(nullptr))
{
    // The model is queued to the form's thread, which needs the pointer type by name.
    qRegisterMetaType<NumberModel *>();
}

ImportFile::~ImportFile() = default;

void ImportFile::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

void ImportFile::stop()
{
    m_stop = true;
}

NumberModel *ImportFile::model() const
{
    return m_model;
}

void ImportFile::run()
{
    if (m_stop)
        return;

    // Opened before the list is cleared, so that a file that cannot be read costs nothing.
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        logFailure(file.errorString());
        emit openFailed(m_fileName, file.errorString());
        return;
    }

    // Clearing first frees the old lines before the new ones take their place in memory.
    m_model->clearNumberList();
    std::optional<QStringList> lines = LineReader::readLines(file, &m_stop);
    if (m_stop)
        return;
    if (!lines) {
        logFailure(file.errorString());
        emit readFailed(m_fileName, file.errorString());
        return;
    }
    m_model->setNumberList(std::move(*lines));
    emit dataRead(m_model);
}
