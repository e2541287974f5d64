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
    // Bytes of memory, or nothing where the system does not say.
    using MemoryProbe = std::function<std::optional<qint64>()>;
    // Frees memory held elsewhere in the process and says how many bytes it freed: at least
    // required, or nothing where it cannot free that much; beyond that, up to wanted as it can.
    using MemoryReleaser = std::function<qint64(qint64 required, qint64 wanted)>;

    explicit ImportFile(QObject *parent = nullptr);
    ~ImportFile() override;

    void setFileName(const QString &fileName);
    // Makes the running import give up without touching the model or reporting anything; the
    // next start() imports as usual.
    void stop();

    // The model every import fills; the worker never deletes it.
    NumberModel *model() const;

    void setDeviceFactory(DeviceFactory factory);
    // The memory available now and all there is; a probe of the first without the second
    // leaves no headroom.
    void setMemoryProbe(MemoryProbe available, MemoryProbe total = {});
    // Asked before an import is refused for memory, or would leave less than the headroom
    // available; set it before the first start.
    void setMemoryReleaser(MemoryReleaser releaser);
    // What the memory probes say now.
    std::optional<qint64> memoryAvailable() const;
    std::optional<qint64> memoryTotal() const;
    // What memory held for later should leave available beyond what a task needs: without
    // free pages, a task's allocations make every thread, the GUI thread too, reclaim memory
    // itself.
    qint64 memoryHeadroom() const;
    // What workers made from now on start with; for tests that cannot reach a form's worker.
    static void setDefaultDeviceFactory(DeviceFactory factory);
    static void setDefaultMemoryProbe(MemoryProbe available, MemoryProbe total = {});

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
    // Before dataRead(): lines that were valid UTF-8 as well were read in the encoding of the
    // file's other lines, which made Chinese of them.
    void readAsFallback(qint64 lineCount, const QString &encoding);

protected:
    void run() override;

private:
    void import();

    QString m_fileName;
    NumberModel *m_model;
    std::atomic_bool m_stop { false };
    DeviceFactory m_deviceFactory;
    MemoryProbe m_memoryProbe;
    MemoryProbe m_totalProbe;
    MemoryReleaser m_memoryReleaser;
};
