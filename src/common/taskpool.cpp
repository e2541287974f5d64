#include "taskpool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic_int threadLimit { -1 };

// The threads that pools have let go, each waiting for a job until it has waited too long.
class IdleThreads
{
public:
    static IdleThreads &instance()
    {
        // Never destroyed: threads still wait on it while the process exits.
        static IdleThreads *const threads = [] {
            s_instance = new IdleThreads;
            pthread_atfork(&lockForFork, &unlockAfterFork, &forgetAfterFork);
            return s_instance;
        }();
        return *threads;
    }

    // Runs job on a waiting thread, or else on a new one; throws std::system_error when none
    // can be had.
    void run(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_waiting.empty()) {
                Waiting *const thread = m_waiting.back();
                m_waiting.pop_back();
                thread->job = std::move(job);
                thread->wake.notify_one();
                return;
            }
        }
        std::thread(&IdleThreads::serve, this, std::move(job)).detach();
    }

private:
    // As long as a thread of Qt's own pool waits.
    static constexpr std::chrono::seconds Expiry { 30 };

    static void lockForFork() { s_instance->m_mutex.lock(); }
    static void unlockAfterFork() { s_instance->m_mutex.unlock(); }
    // A forked child has only the thread that forked: the others would never take a job.
    static void forgetAfterFork()
    {
        s_instance->m_waiting.clear();
        s_instance->m_mutex.unlock();
    }

    struct Waiting
    {
        std::condition_variable wake;
        std::function<void()> job;
    };

    void serve(std::function<void()> job)
    {
        Waiting self;
        for (;;) {
            job();
            job = nullptr;
            std::unique_lock lock(m_mutex);
            try {
                // Taken from the back: the thread that ran last has the warmest memory.
                m_waiting.push_back(&self);
            } catch (const std::bad_alloc &) {
                return;
            }
            if (!self.wake.wait_for(lock, Expiry, [&self] { return bool(self.job); })) {
                m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &self));
                return;
            }
            job = std::exchange(self.job, nullptr);
        }
    }

    static inline IdleThreads *s_instance = nullptr;
    std::mutex m_mutex;
    std::vector<Waiting *> m_waiting;
};

} // namespace

TaskPool::Batch::Batch(TaskPool &pool) : m_pool(pool) { }

TaskPool::Batch::~Batch()
{
    waitForTasks();
}

void TaskPool::Batch::start(Task task)
{
    m_pool.enqueue(this, std::move(task));
}

void TaskPool::Batch::wait()
{
    waitForTasks();
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr))
        std::rethrow_exception(failure);
}

void TaskPool::Batch::waitForTasks()
{
    std::unique_lock lock(m_pool.m_mutex);
    std::deque<Entry> &queue = m_pool.m_queue;
    while (m_pending > 0) {
        // A pool at full strength has a thread for every core the tasks could use: a caller
        // that ran one of them too would only hold up what it does once they are done. The
        // newest first: the pool's threads take the oldest.
        const auto queued = !m_pool.m_shortOfThreads
                ? queue.rend()
                : std::find_if(queue.rbegin(), queue.rend(),
                               [this](const Entry &entry) { return entry.batch == this; });
        if (queued == queue.rend()) {
            m_pool.m_done.wait(lock);
            continue;
        }
        Task task = std::move(queued->task);
        queue.erase(std::next(queued).base());
        lock.unlock();
        run(task);
        task = nullptr;
        lock.lock();
        --m_pending;
    }
}

void TaskPool::Batch::run(Task &task)
{
    try {
        task();
    } catch (...) {
        const std::lock_guard lock(m_pool.m_mutex);
        if (!m_failure)
            m_failure = std::current_exception();
    }
}

TaskPool::TaskPool(int maxThreadCount) : m_maxThreadCount(std::max(0, maxThreadCount)) { }

TaskPool::~TaskPool()
{
    std::unique_lock lock(m_mutex);
    m_quit = true;
    m_queued.notify_all();
    m_left.wait(lock, [this] { return m_threadCount == 0; });
}

bool TaskPool::startThread()
{
    const std::lock_guard lock(m_mutex);
    return m_threadCount > 0 || growLocked();
}

void TaskPool::start(Task task)
{
    enqueue(nullptr, std::move(task));
}

void TaskPool::setThreadLimit(int limit)
{
    threadLimit = limit;
}

void TaskPool::enqueue(Batch *batch, Task task)
{
    std::unique_lock lock(m_mutex);
    if (int(m_queue.size()) >= m_idle)
        growLocked();
    if (m_threadCount == 0) {
        lock.unlock();
        if (batch)
            batch->run(task);
        else
            task();
        return;
    }
    if (batch)
        ++batch->m_pending;
    m_queue.push_back({ batch, std::move(task) });
    lock.unlock();
    m_queued.notify_one();
}

bool TaskPool::growLocked()
{
    const int limit = threadLimit;
    const int most = limit < 0 ? m_maxThreadCount : std::min(limit, m_maxThreadCount);
    if (m_threadCount >= m_maxThreadCount)
        return false;
    if (!m_cannotGrow && m_threadCount < most) {
        try {
            IdleThreads::instance().run([this] { work(); });
            ++m_threadCount;
            return true;
        } catch (const std::system_error &) {
            // Asked again for every task, a refusing system would be asked millions of times.
            m_cannotGrow = true;
        }
    }
    m_shortOfThreads = true;
    return false;
}

void TaskPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_quit; });
        --m_idle;
        if (m_queue.empty()) {
            // The pool may be gone once the lock is given up.
            if (--m_threadCount == 0)
                m_left.notify_all();
            return;
        }
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        if (entry.batch)
            entry.batch->run(entry.task);
        else
            entry.task();
        // The task's captures are freed before the batch may end, outside the lock.
        entry.task = nullptr;
        lock.lock();
        // Its waiter has run what it could and sleeps until the last of them is done.
        if (entry.batch && --entry.batch->m_pending == 0)
            m_done.notify_all();
    }
}
