#pragma once

#include "vrxnum_global.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class NumberModel;
class QIODevice;

class VRXNUM_EXPORT ImportFile : public QThread
{
    Q_OBJECT

public:
    // Gives the device to read a file from, not yet open; by default a QFile.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString &fileName)>;
    // Bytes of memory available now, or nothing where the system does not say.
    using MemoryProbe = std::function<std::optional<qint64>()>;
    // Frees at least the bytes asked for, held elsewhere in the process, and says how many it
    // freed; or frees nothing and says 0.
    using MemoryReleaser = std::function<qint64(qint64 bytes)>;

    explicit ImportFile(QObject *parent = nullptr);
    ~ImportFile() override;

    void setFileName(const QString &fileName);
    void stop();

    // The model every import fills; the worker never deletes it.
    NumberModel *model() const;

    void setDeviceFactory(DeviceFactory factory);
    void setMemoryProbe(MemoryProbe probe);
    // Asked before an import is refused for memory; set it before the first start.
    void setMemoryReleaser(MemoryReleaser releaser);
    // What the memory probe says now.
    std::optional<qint64> memoryAvailable() const;
    // What workers made from now on start with; for tests that cannot reach a form's worker.
    static void setDefaultDeviceFactory(DeviceFactory factory);
    static void setDefaultMemoryProbe(MemoryProbe probe);

    // The memory a list of the lines and bytes found needs, about.
    static qint64 estimatedMemory(qint64 lineCount, qint64 byteCount, int unitSize);
    static std::optional<qint64> availableMemory();

Q_SIGNALS:
    void dataRead(NumberModel *model);
    // The file could not be opened, or is not a regular file; the model was left as it was.
    void openFailed(const QString &fileName, const QString &reason);
    // Reading failed after the file had opened; the model was left as it was.
    void readFailed(const QString &fileName, const QString &reason);
    // The import was refused before anything was read into memory; the message says why.
    void refused(const QString &message);

protected:
    void run() override;

private:
    void import();

    QString m_fileName;
    NumberModel *m_model;
    std::atomic_bool m_stop { false };
    DeviceFactory m_deviceFactory;
    MemoryProbe m_memoryProbe;
    MemoryReleaser m_memoryReleaser;
};
