#pragma once

#include "vrxnum_global.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class TaskResultData;

/**
 * @brief How one task of a worker ended.
 *
 * `ImportFile` and `NumberProcess` emit one with their `finished()` signal, exactly once for
 * every start(), whatever the path. It holds a code and the facts behind it; errorString()
 * words them, in the language of the translation loaded when it is called.
 */
class VRXNUM_EXPORT TaskResult
{
    Q_GADGET

public:
    /** What became of the task. */
    enum class Code {
        /** The task did what it was asked. */
        Done,
        /** stop() ended it; nothing changed. */
        Stopped,
        /** There was nothing to work on: no model, or a task code the worker does not know. */
        NothingToDo,
        /** The file could not be opened; systemError() says why. */
        OpenFailed,
        /** The file is a folder, a FIFO or a device, which is left unopened or unreplaced. */
        NotRegularFile,
        /** Reading failed after the file had opened; systemError() says why. */
        ReadFailed,
        /** The file is surely no text (see fileKind()); nothing was read. */
        NotText,
        /** The file has more lines (lineCount()) than a list can hold. */
        TooManyLines,
        /** The file's list would need more memory than there is (bytesNeeded(), bytesAvailable()).
         */
        NotEnoughMemory,
        /** An allocation failed on the way; nothing changed. */
        OutOfMemory,
        /** No new file could be made in the folder that path() names; systemError() says why. */
        CannotCreateFile,
        /** Writing failed; systemError() says why, and the old file, if any, is as it was. */
        WriteFailed,
    };
    Q_ENUM(Code)

    /** A result of code Done. */
    TaskResult();
    /** A result of the code given, with no facts yet. */
    explicit TaskResult(Code code);
    /** A copy; the two share their data until one of them is changed. */
    TaskResult(const TaskResult &other);
    /** Takes over the data of other, which may then only be assigned to or destroyed. */
    TaskResult(TaskResult &&other) noexcept;
    /** Makes this a copy of other, sharing its data until one of them is changed. */
    TaskResult &operator=(const TaskResult &other);
    /** Takes over the data of other, which may then only be assigned to or destroyed. */
    TaskResult &operator=(TaskResult &&other) noexcept;
    /** Frees the data once no other result shares it. */
    ~TaskResult();

    /** What became of the task. */
    Code code() const;
    /** True for Done. */
    bool succeeded() const;

    /** The file the task read or wrote, or the folder of CannotCreateFile; empty where none. */
    QString path() const;
    /** Sets path(). */
    void setPath(const QString &path);

    /** The system's own words for what failed, where the system gave a reason. */
    QString systemError() const;
    /** Sets systemError(). */
    void setSystemError(const QString &reason);

    /** The lines the task read or left, or those of a file too long for a list. */
    qint64 lineCount() const;
    /** Sets lineCount(). */
    void setLineCount(qint64 lineCount);

    /** For NotEnoughMemory: the bytes the list would need. */
    qint64 bytesNeeded() const;
    /** For NotEnoughMemory: the bytes the system had for the process. */
    qint64 bytesAvailable() const;
    /** Sets bytesNeeded() and bytesAvailable(). */
    void setMemory(qint64 needed, qint64 available);

    /** For NotText: what the file looks like, as the reader's file kinds number it. */
    int fileKind() const;
    /** Sets fileKind(). */
    void setFileKind(int kind);

    /**
     * The reason in a sentence, empty for Done, Stopped and NothingToDo: the system's words for
     * OpenFailed, ReadFailed and WriteFailed, the library's own for the others.
     */
    QString errorString() const;

private:
    QSharedDataPointer<TaskResultData> d;
};

Q_DECLARE_METATYPE(TaskResult)
