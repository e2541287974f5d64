#include "numbermodel.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Freeing millions of strings takes long enough to freeze the window; a thread of its own does
// it. It pauses now and then: it holds the allocator's lock on every free, and the GUI thread,
// freeing memory of the same arena, would otherwise wait until the whole list is gone. Where no
// thread can be started, the list is freed at once.
// The thread ends with the application object, having freed what it was given; a list discarded
// later starts it anew.
class Discarder
{
public:
    static Discarder &instance()
    {
#ifdef Q_OS_WIN
        // Never destroyed: a static's destructor runs at the DLL's detach, after the process's
        // exit has killed the thread, and would wait for it forever.
        static Discarder *const discarder = new Discarder;
        return *discarder;
#else
        static Discarder discarder;
        return discarder;
#endif
    }

    ~Discarder()
    {
        if (m_stopAdded)
            qRemovePostRoutine(&Discarder::stopInstance);
        stop();
    }

    void discard(QStringList lines)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (startThread()) {
                m_lists.push_back(std::move(lines));
                m_queued.notify_all();
                return;
            }
        }
        lines = QStringList();
    }

private:
    Discarder() = default;

    static void stopInstance() { instance().stop(); }

    // Waits until every list given so far is freed and the thread has ended.
    void stop()
    {
        std::thread thread;
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            m_stopAdded = false;
            thread = std::move(m_thread);
        }
        m_queued.notify_all();
        if (thread.joinable())
            thread.join();
        const std::lock_guard lock(m_mutex);
        m_quit = false;
    }

    bool startThread()
    {
        if (m_thread.joinable() || m_cannotStart || m_quit)
            return m_thread.joinable();
        try {
            m_thread = std::thread(&Discarder::work, this);
        } catch (const std::system_error &) {
            m_cannotStart = true;
            return false;
        }
        if (!m_stopAdded && QCoreApplication::instance()) {
            qAddPostRoutine(&Discarder::stopInstance);
            m_stopAdded = true;
        }
        return true;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_queued.wait(lock, [this] { return !m_lists.empty() || m_quit; });
            if (m_lists.empty())
                return;
            QStringList lines = std::move(m_lists.front());
            m_lists.pop_front();
            lock.unlock();
            NumberModel::freeList(std::move(lines));
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<QStringList> m_lists;
    std::thread m_thread;
    bool m_cannotStart = false;
    bool m_quit = false;
    bool m_stopAdded = false;
};

} // namespace

NumberModel::NumberModel(QObject *parent) : QAbstractListModel(parent) { }

NumberModel::~NumberModel() = default;

int NumberModel::rowCount(const QModelIndex &) const
{
    return m_fetchedCount;
}

QVariant NumberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_numberCount)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const QString &line = m_numberList.at(index.row());
    // Laying out a line of millions of characters would keep the view busy for seconds; it is
    // shown cut short, and every other way to it keeps it whole.
    if (role == Qt::DisplayRole && line.size() > DisplayLength) {
        const qsizetype cut
                = line.at(DisplayLength - 1).isHighSurrogate() ? DisplayLength - 1 : DisplayLength;
        return QString(line.left(cut) + QChar(0x2026));
    }
    return line;
}

void NumberModel::fetchMore(const QModelIndex &)
{
    const int batch = qMin(m_numberCount - m_fetchedCount, BatchSize);
    if (batch <= 0)
        return;
    beginInsertRows(QModelIndex(), m_fetchedCount, m_fetchedCount + batch - 1);
    m_fetchedCount += batch;
    endInsertRows();
}

bool NumberModel::canFetchMore(const QModelIndex &) const
{
    return m_fetchedCount < m_numberCount;
}

QStringList NumberModel::getNumberList() const
{
    QMutexLocker locker(&m_mutex);
    return m_numberList;
}

void NumberModel::setNumberList(QStringList numberList)
{
    if (thread() != QThread::currentThread()) {
        // Queued, never blocking: the GUI thread may be waiting for this very worker to finish.
        QMetaObject::invokeMethod(
                this,
                [this, list = std::move(numberList)]() mutable { replaceList(std::move(list)); },
                Qt::QueuedConnection);
        return;
    }
    replaceList(std::move(numberList));
}

void NumberModel::clearNumberList()
{
    setNumberList(QStringList());
}

int NumberModel::getNumberCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_numberCount;
}

void NumberModel::discardList(QStringList numberList)
{
    if (!numberList.isEmpty() && numberList.isDetached())
        Discarder::instance().discard(std::move(numberList));
}

void NumberModel::freeList(QStringList numberList)
{
    if (!numberList.isDetached())
        return;
    constexpr qsizetype Batch = 4096;
    for (qsizetype i = 0; i < numberList.size(); ++i) {
        numberList[i] = QString();
        if (i % Batch == Batch - 1)
            QThread::usleep(20);
    }
}

void NumberModel::replaceList(QStringList numberList)
{
    // The list already on show (an export stores what it wrote): the views keep their rows and
    // their place in them.
    if (numberList.size() == m_numberList.size()
        && (numberList.isEmpty() || numberList.constData() == m_numberList.constData()))
        return;
    beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        m_numberList.swap(numberList);
        m_numberCount = int(m_numberList.size());
        m_fetchedCount = 0;
    }
    endResetModel();

    discardList(std::move(numberList));

    if (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}
