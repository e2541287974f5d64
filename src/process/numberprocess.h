#pragma once

#include "vrxnum_global.h"

#include "common/taskresult.h"
#include "process/processtype.h"

#include <QStringList>
#include <QThread>
#include <QVariantList>

#include <memory>

class NumberModel;
class NumberProcessPrivate;

/**
 * @brief Runs one task over the whole list of a model on a thread of its own.
 *
 * The result goes back into that model; the list is replaced only by a complete new one, and is
 * left as it was by any failure, a stop included. An export writes the list to a file and
 * replaces an existing file only by a complete new one.
 */
class VRXNUM_EXPORT NumberProcess : public QThread
{
    Q_OBJECT
    Q_DECLARE_PRIVATE_D(d, NumberProcess)

public:
    /** Makes an idle worker, with no model and no task yet. */
    explicit NumberProcess(QObject *parent = nullptr);
    /** As with any QThread, the thread must have ended: stop() and wait() first. */
    ~NumberProcess() override;

    /** The model whose list the next start() works on; the worker never deletes it. */
    void setModel(NumberModel *model);
    /** The task the next start() runs: a ProcessType and its parameters. */
    void setTask(int processType, ParamMap params);
    /** The code of the task set last. */
    int task() const;
    /** About how many bytes the task set last takes beyond the lines it is given, at its peak. */
    qint64 estimatedBytes(const QStringList &lines) const;
    /**
     * Makes a running task give up without storing anything; it then ends with finished() and
     * TaskResult::Code::Stopped. The next start() runs as usual.
     */
    void stop();

Q_SIGNALS:
    /** The task is done and its list is in the model. Followed by finished(). */
    void numberProcessed(NumberModel *model);
    /** The number of steps of the task's progress. */
    void progressMax(int value);
    /** The steps done so far. */
    void progressCur(int value);
    /** The export could not be written; the list is unchanged. */
    void exportFailed(const QString &reason);
    /** The file of lines to exclude could not be read; the list is unchanged. */
    void listFileFailed(const QString &fileName, const QString &reason);
    /**
     * Before numberProcessed() of a check of the numbers: the numbers kept, and the lines
     * dropped by why.
     */
    void numbersChecked(qint64 kept, qint64 notNumbers, qint64 unassigned, qint64 dataOnly,
                        qint64 satellite);
    /**
     * Before numberProcessed() of a count by region: the carriers and the provinces with their
     * numbers, most first (an empty name for the numbers of no known province), and the lines
     * that are no number that can be assigned.
     */
    void regionsCounted(const QStringList &carriers, const QVariantList &carrierCounts,
                        const QStringList &provinces, const QVariantList &provinceCounts,
                        qint64 otherLines);
    /** The export was written, but not in the local code page. */
    void exportWrittenAsUtf8();
    /** An allocation failed; the list is unchanged. */
    void outOfMemory();
    /**
     * The task's last act on its thread, exactly once for every start(), after the signals
     * above: how it ended. It hides QThread::finished(), which still follows once the thread
     * has ended.
     */
    void finished(const TaskResult &result);

protected:
    /** The task, on the worker's thread; start() calls it. */
    void run() override;

private:
    const std::unique_ptr<NumberProcessPrivate> d;
};
