#pragma once

#include "common/taskpool.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>

class QFileDevice;
class QIODevice;

// Writes the encoded chunks to the file in order on a thread of its own, so that encoding and
// the disk work at the same time.
class ChunkWriter
{
public:
    ChunkWriter(QIODevice &device, int maxQueued);
    ~ChunkWriter();

    // Queues the bytes, waiting while the queue is full, by count or by bytes; false once a
    // write has failed.
    bool write(QByteArray bytes);

    // Waits until every queued chunk is in the file; false when one could not be written.
    // Until then the device belongs to the writing thread.
    bool wait();

    // Forgets everything written, so that the file can be written again from its start.
    bool restart();

    // Why the first write that failed did, read when it failed.
    QString errorString();

private:
    void writeChunks();
    bool writeHere(const QByteArray &bytes);
    // Writes one chunk at offset; on failure, error says why.
    bool put(const QByteArray &bytes, qint64 offset, QString &error);
    // A short write is tried again: only then does the device say why it stopped short.
    bool writeAll(QByteArrayView bytes);

    QIODevice &m_device;
    QFileDevice *const m_file;
    const int m_maxQueued;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    qint64 m_fileSize = 0;
    bool m_busy = false;
    bool m_failed = false;
    bool m_quit = false;
    bool m_threaded = false;
    QString m_error;

    // Last, so that its thread has ended before anything it uses goes.
    TaskPool m_pool;
};
