#include "listdiscarder.h"

#include <QCoreApplication>
#include <QThread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

    // Returns once no call of the hook it replaces runs any more.
    void setAfterFree(std::function<void(qsizetype)> hook)
    {
        const std::lock_guard lock(m_hookMutex);
        m_afterFree = std::move(hook);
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

    static void stopInstance()
    {
        instance().stop();
    }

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
        qsizetype freedSinceSettled = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_queued.wait(lock, [this] { return !m_lists.empty() || m_quit; });
            if (m_lists.empty())
                return;
            QStringList lines = std::move(m_lists.front());
            m_lists.pop_front();
            lock.unlock();
            const qsizetype count = lines.size();
            ListDiscarder::free(std::move(lines));
            freedSinceSettled += count;
            lock.lock();
            const bool more = !m_lists.empty();
            lock.unlock();
            // Without this, glibc keeps the freed lines in fast bins of the heaps of the threads
            // that made them, and the first large allocation there, on whatever thread, sorts
            // out every one of them, holding that heap's lock: some 0.3 s for a heap's share of
            // ten million lines. Sorting them out here, once no list is left to free, also
            // leaves the next import heaps whose free memory lies in one piece.
            if (!more && freedSinceSettled >= SettleAfterLines) {
#ifdef __GLIBC__
                malloc_trim(0);
#endif
                freedSinceSettled = 0;
            }
            {
                const std::lock_guard hookLock(m_hookMutex);
                if (m_afterFree)
                    m_afterFree(count);
            }
            lock.lock();
        }
    }

    // Fewer lines leave too little in the heaps to be worth a pass over all of them.
    static constexpr qsizetype SettleAfterLines = 65536;

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<QStringList> m_lists;
    std::mutex m_hookMutex;
    std::function<void(qsizetype)> m_afterFree;
    std::thread m_thread;
    bool m_cannotStart = false;
    bool m_quit = false;
    bool m_stopAdded = false;
};

} // namespace

namespace ListDiscarder {

void discard(QStringList lines)
{
    if (!lines.isEmpty() && lines.isDetached())
        Discarder::instance().discard(std::move(lines));
}

void setAfterFree(std::function<void(qsizetype)> hook)
{
    Discarder::instance().setAfterFree(std::move(hook));
}

void free(QStringList lines)
{
    if (!lines.isDetached())
        return;
    constexpr qsizetype Batch = 4096;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        lines[i] = QString();
        if (i % Batch == Batch - 1)
            QThread::usleep(20);
    }
}

} // namespace ListDiscarder
