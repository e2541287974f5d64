#include "chunkwriter.h"

#include "writesignalsblocked.h"

#include <QFileDevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_WIN
#include <cstdlib>
#endif

namespace {

// Beyond this many bytes queued a caller waits, whatever the count: the writing thread has work
// for a while yet, and what waits in memory must not grow with the cores that encode it.
constexpr qint64 MaxQueuedBytes = 1024 * 1024;

} // namespace

ChunkWriter::ChunkWriter(QIODevice &device, int maxQueued)
    : m_device(device), m_file(qobject_cast<QFileDevice *>(&device)), m_maxQueued(maxQueued),
      m_pool(1)
{
    // A thread of its own, which blocks the signals a write raises and must not wait behind
    // the host's tasks. Without one, the chunks are written on the calling thread.
    m_threaded = m_pool.startThread();
    if (m_threaded)
        m_pool.start([this] { writeChunks(); });
}

ChunkWriter::~ChunkWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

bool ChunkWriter::write(QByteArray bytes)
{
    if (!m_threaded)
        return writeHere(bytes);
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] {
        return m_failed || m_queue.empty()
                || (qsizetype(m_queue.size()) < m_maxQueued && m_queuedBytes < MaxQueuedBytes);
    });
    if (m_failed)
        return false;
    if (!bytes.isEmpty()) {
        m_queuedBytes += bytes.size();
        m_queue.push_back(std::move(bytes));
        lock.unlock();
        m_wake.notify_all();
    }
    return true;
}

bool ChunkWriter::wait()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return !m_failed;
}

bool ChunkWriter::restart()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    if (m_failed)
        return false;
    if (m_fileSize == 0)
        return true;
    m_fileSize = 0;
    return m_file && m_file->seek(0) && m_file->resize(0);
}

QString ChunkWriter::errorString()
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

void ChunkWriter::writeChunks()
{
    const WriteSignalsBlocked blocked;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_quit; });
        if (m_queue.empty())
            return;
        const QByteArray bytes = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= bytes.size();
        m_busy = true;
        const qint64 offset = m_fileSize;
        lock.unlock();
        m_wake.notify_all();

        QString error;
        const bool written = !m_failed && put(bytes, offset, error);
        lock.lock();
        m_fileSize = offset + bytes.size();
        if (!written && !m_failed)
            m_error = error;
        m_failed = m_failed || !written;
        m_busy = false;
        if (m_failed) {
            m_queue.clear();
            m_queuedBytes = 0;
        }
        m_wake.notify_all();
    }
}

bool ChunkWriter::writeHere(const QByteArray &bytes)
{
    if (m_failed)
        return false;
    if (bytes.isEmpty())
        return true;
    const WriteSignalsBlocked blocked;
    QString error;
    const bool written = put(bytes, m_fileSize, error);
    const std::lock_guard lock(m_mutex);
    m_fileSize += bytes.size();
    if (!written) {
        m_error = error;
        m_failed = true;
    }
    return written;
}

bool ChunkWriter::put(const QByteArray &bytes, qint64 offset, QString &error)
{
#ifdef Q_OS_WIN
    // A file opened on a descriptor writes through the C runtime, whose errno QFile hands to
    // qt_error_string() as if it were a Win32 code; the runtime keeps the real one.
    _doserrno = 0;
#endif
    if (!writeAll(bytes)) {
        error = m_device.errorString();
#ifdef Q_OS_WIN
        if (m_file && _doserrno != 0)
            error = qt_error_string(int(_doserrno));
#endif
        return false;
    }
#ifdef Q_OS_LINUX
    // Start putting the chunk on the disk now, so that the flush before the new file
    // replaces the old one finds little left to do. Only a hint: a pipe refuses it.
    if (m_file)
        ::sync_file_range(m_file->handle(), offset, bytes.size(), SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(offset);
#endif
    return true;
}

bool ChunkWriter::writeAll(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = m_device.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}
