#include "taskpool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace {

std::atomic_int threadLimit { -1 };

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

TaskPool::TaskPool(int maxThreadCount)
    : m_maxThreadCount(std::max(0, maxThreadCount)),
      m_threads(std::make_unique<std::thread[]>(m_maxThreadCount))
{
}

TaskPool::~TaskPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_queued.notify_all();
    for (int i = 0; i < m_threadCount; ++i)
        m_threads[i].join();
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
            m_threads[m_threadCount] = std::thread(&TaskPool::work, this);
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
        if (m_queue.empty())
            return;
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
