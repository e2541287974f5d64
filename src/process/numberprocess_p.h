#pragma once

#include "process/numberprocess.h"

#include <atomic>
#include <functional>
#include <memory>

class LineProgress;
class LineSet;
class QIODevice;

// What the form sets on its worker and the tests replace: exported for the tests, in no installed
// header, and no part of the interface a host may rely on.
class VRXNUM_EXPORT NumberProcessPrivate
{
public:
    // Called on the worker's thread with the list before each change of it (not before an
    // export): where memory held elsewhere must go before the new list is made, it goes there,
    // and not on the thread that started the task. Where the new list would not fit even so,
    // it throws std::bad_alloc: the task then ends as one whose allocation failed.
    using RoomMaker = std::function<void(const QStringList &lines)>;
    // Fills the set of lines that ExcludeList drops from the file of that name, on the worker's
    // thread, and says how that went: Done also when it was asked to stop.
    using ListLoader = std::function<TaskResult(const QString &fileName, LineSet &lines,
                                                LineProgress &progress)>;
    // Gives the device an export writes to, not yet open, in place of the file it names.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString &fileName)>;

    explicit NumberProcessPrivate(NumberProcess *q);

    static NumberProcessPrivate *get(NumberProcess *worker) { return worker->d_func(); }
    // What workers made from now on export to; for tests that cannot reach a form's worker.
    static void setDefaultExportDevice(DeviceFactory factory);

    TaskResult runTask();
    TaskResult extractNum();
    TaskResult extractEmail();
    TaskResult extractUrl();
    TaskResult addPrefix();
    TaskResult addSuffix();
    TaskResult removePrefix();
    TaskResult removeSuffix();
    TaskResult removeBlankRow();
    TaskResult findReplace();
    TaskResult excludeList();
    TaskResult checkNumbers();
    TaskResult countRegions();
    TaskResult exportFile();

    LineProgress progress();
    TaskResult process(int processType);
    TaskResult stored(QStringList lines);

    NumberProcess *const q;
    NumberModel *model = nullptr;
    int processType = -1;
    ParamMap params;
    RoomMaker roomMaker;
    ListLoader listLoader;
    DeviceFactory exportDevice;
    std::atomic_bool stop { false };
};
