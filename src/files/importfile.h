#pragma once

#include "vrxnum_global.h"

#include "common/taskresult.h"

#include <QThread>

#include <memory>
#include <optional>

class ImportFilePrivate;
class NumberModel;

/**
 * @brief Reads a text file into a list model on a thread of its own.
 *
 * The encoding (UTF-8, GBK, GB18030, UTF-16 or UTF-32) and the line ends are decided from the
 * file's own bytes. A file that is surely no text, one with more lines than a list can hold and
 * one whose list would not fit in memory are refused before anything is read. Whatever happens,
 * the model is replaced only by the complete list of the file.
 */
class VRXNUM_EXPORT ImportFile : public QThread
{
    Q_OBJECT
    Q_DECLARE_PRIVATE_D(d, ImportFile)

public:
    /** Makes an idle worker with an empty model(). */
    explicit ImportFile(QObject *parent = nullptr);
    /** As with any QThread, the thread must have ended: stop() and wait() first. */
    ~ImportFile() override;

    /** The file the next start() reads. */
    void setFileName(const QString &fileName);
    /**
     * Makes the running import give up without touching the model; it then ends with
     * finished() and TaskResult::Code::Stopped. The next start() imports as usual.
     */
    void stop();

    /** The model every import fills; the worker never deletes it. */
    NumberModel *model() const;

    /** The memory a list of the lines and bytes found needs, about; unitSize is 1, 2 or 4. */
    static qint64 estimatedMemory(qint64 lineCount, qint64 byteCount, int unitSize);
    /** The memory the system has for the process now, where it says. */
    static std::optional<qint64> availableMemory();

Q_SIGNALS:
    /** The file was read into model(). Followed by finished(). */
    void dataRead(NumberModel *model);
    /** The file could not be opened, or is not a regular file; the model was left as it was. */
    void openFailed(const QString &fileName, const QString &reason);
    /** Reading failed after the file had opened; the model was left as it was. */
    void readFailed(const QString &fileName, const QString &reason);
    /** The import was refused before anything was read into memory; the message says why. */
    void refused(const QString &message);
    /**
     * Before dataRead(): lines that were valid UTF-8 as well were read in the encoding of the
     * file's other lines, which made Chinese of them.
     */
    void readAsFallback(qint64 lineCount, const QString &encoding);
    /**
     * The task's last act on its thread, exactly once for every start(), after the signals
     * above: how it ended. It hides QThread::finished(), which still follows once the thread
     * has ended.
     */
    void finished(const TaskResult &result);

protected:
    /** The import, on the worker's thread; start() calls it. */
    void run() override;

private:
    const std::unique_ptr<ImportFilePrivate> d;
};
