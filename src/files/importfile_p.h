#pragma once

#include "files/importfile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// What the form sets on its worker and the tests replace: exported for the tests, in no installed
// header, and no part of the interface a host may rely on.
class VRXNUM_EXPORT ImportFilePrivate
{
public:
    // Gives the device to read a file from, not yet open; by default a QFile.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString &fileName)>;
    // Bytes of memory, or nothing where the system does not say.
    using MemoryProbe = std::function<std::optional<qint64>()>;
    // Frees memory held elsewhere in the process and says how many bytes it freed: at least
    // required, or nothing where it cannot free that much; beyond that, up to wanted as it can.
    using MemoryReleaser = std::function<qint64(qint64 required, qint64 wanted)>;

    explicit ImportFilePrivate(ImportFile *q);

    static ImportFilePrivate *get(ImportFile *worker) { return worker->d_func(); }

    // What workers made from now on start with; for tests that cannot reach a form's worker.
    static void setDefaultDeviceFactory(DeviceFactory factory);
    static void setDefaultMemoryProbe(MemoryProbe available, MemoryProbe total = {});

    void setMemoryProbe(MemoryProbe available, MemoryProbe total = {})
    {
        memoryProbe = std::move(available);
        totalProbe = std::move(total);
    }

    // The memory available now and all there is; a probe of the first without the second
    // leaves no headroom.
    std::optional<qint64> memoryAvailable() const;
    std::optional<qint64> memoryTotal() const;
    // What memory held for later should leave available beyond what a task needs: without
    // free pages, a task's allocations make every thread, the GUI thread too, reclaim memory
    // itself.
    qint64 memoryHeadroom() const;

    TaskResult import();

    ImportFile *const q;
    QString fileName;
    NumberModel *const model;
    std::atomic_bool stop { false };
    DeviceFactory deviceFactory;
    MemoryProbe memoryProbe;
    MemoryProbe totalProbe;
    // Asked before an import is refused for memory, or would leave less than the headroom
    // available; set it before the first start.
    MemoryReleaser memoryReleaser;
};
