#pragma once

#include "common/taskresult.h"

#include <QList>
#include <QObject>
#include <QStringList>

// What a worker reports as a task ends, in order: the names of the signals watched and every
// finished() with its result. Recorded on the worker's thread; read once its thread has ended.
class TaskEnds : public QObject
{
public:
    template <typename Worker>
    explicit TaskEnds(Worker *worker)
    {
        connect(
                worker, &Worker::finished, this,
                [this](const TaskResult &result) {
                    m_events << QStringLiteral("finished");
                    m_results << result;
                },
                Qt::DirectConnection);
    }

    template <typename Worker, typename... Arguments>
    void watch(Worker *worker, void (Worker::*signal)(Arguments...), const QString &name)
    {
        connect(
                worker, signal, this, [this, name] { m_events << name; }, Qt::DirectConnection);
    }

    QStringList events() const { return m_events; }
    QList<TaskResult> results() const { return m_results; }
    void clear()
    {
        m_events.clear();
        m_results.clear();
    }

    // One end, after the signal named, if any.
    static QStringList endingWith(const QString &signal)
    {
        QStringList events { QStringLiteral("finished") };
        if (!signal.isEmpty())
            events.prepend(signal);
        return events;
    }

private:
    QStringList m_events;
    QList<TaskResult> m_results;
};
