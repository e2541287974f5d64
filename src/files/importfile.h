#pragma once

#include "vrxnum_global.h"

#include <QThread>

#include <atomic>

class NumberModel;

class VRXNUM_EXPORT ImportFile : public QThread
{
    Q_OBJECT

public:
    explicit ImportFile(QObject *parent = nullptr);
    ~ImportFile() override;

    void setFileName(const QString &fileName);
    void stop();

    // The model every import fills; the worker never deletes it.
    NumberModel *model() const;

signals:
    void dataRead(NumberModel *model);
    // The file could not be opened; the model was left as it was.
    void openFailed(const QString &fileName, const QString &reason);
    // Reading failed after the file had opened; the model has been emptied.
    void readFailed(const QString &fileName, const QString &reason);

protected:
    void run() override;

private:
    QString m_fileName;
    NumberModel *m_model;
    std::atomic_bool m_stop { false };
};
