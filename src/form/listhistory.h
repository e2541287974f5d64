#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// The lists before and after each change of the shown list, so that a change is undone or redone
// by showing a kept list again. A kept list costs its own array and the lines that the list next
// to it does not share (deleting blank lines keeps the same strings). Lives on the GUI thread;
// only its releaser() may be used from another. Working out the costs walks every line, which
// only cost() and the releaser do, never holding what the other calls wait for.
class ListHistory : public QObject
{
    Q_OBJECT

public:
    explicit ListHistory(QObject *parent = nullptr);
    ~ListHistory() override;

    // The change named by step turned before into after. The steps that could be redone go; so
    // does the whole history when before is not the list it ends with.
    void record(int step, const QStringList &before, const QStringList &after);
    void clear();

    bool canUndo() const;
    bool canRedo() const;
    // The step that undo() or redo() would take back or do again, or -1.
    int undoStep() const;
    int redoStep() const;
    // The list to show now.
    QStringList undo();
    QStringList redo();

    // Bytes held by the lists not on show.
    qint64 cost() const;
    // Runs on the walking thread before each walk, with the history free for other threads:
    // lets a test hold a walk where it stands.
    void setBeforeWalk(std::function<void()> hook);
    // Where all the steps would not free the bytes asked for: free nothing, or free them all.
    enum Shortfall { FreeNothing, FreeAll };
    // Frees at least bytes by dropping steps, those a new change would drop anyway first, then
    // the oldest, from any thread; the lists go there before it returns, so that the memory is
    // there for whatever asked. Gives the bytes freed, and 0 once the history has gone.
    std::function<qint64(qint64)> releaser(Shortfall shortfall = FreeNothing) const;

    // What a list takes: its array and its strings.
    static qint64 bytesOf(const QStringList &lines);
    // The same from a sample of the lines, quick enough for the GUI thread on any list.
    static qint64 estimatedBytesOf(const QStringList &lines);

Q_SIGNALS:
    // The steps to undo or redo have changed.
    void changed();

private:
    struct Store;
    std::shared_ptr<Store> m_store;
};
