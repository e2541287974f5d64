#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

// Threads for the parallel passes, started as tasks come. Where the pool could not start all the
// threads it wanted, a caller waiting for its tasks runs those that no thread has taken yet
// itself, and a pool that has no thread at all runs a task on the calling thread as it is
// started: every pass ends even when the system refuses new threads (a process limit, no
// address space left for a stack), only more slowly.
//
// A thread that a pool lets go waits a while for the next pool, which takes it instead of
// starting one: a pass on new threads would also start on new malloc arenas and pay for their
// memory again, in calls to the system and page faults.
class TaskPool
{
public:
    using Task = std::function<void()>;

    // Tasks started together, which a caller waits for as one.
    class Batch
    {
    public:
        explicit Batch(TaskPool &pool);
        // Waits too: the tasks use the caller's data.
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        void start(Task task);
        // Returns once every task has run, rethrowing the first exception one of them threw, so
        // that pool threads never see one.
        void wait();

    private:
        friend class TaskPool;

        void waitForTasks();
        void run(Task &task);

        TaskPool &m_pool;
        int m_pending = 0; // guarded by the pool's mutex
        std::exception_ptr m_failure;
    };

    explicit TaskPool(int maxThreadCount);
    // Runs what is still queued, then lets the threads go.
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    int maxThreadCount() const { return m_maxThreadCount; }

    // Starts one thread ahead of any task; false when the pool has none and none can be
    // started. For a task that waits on others and so must not run on the calling thread.
    bool startThread();
    // A task of no batch, which must not throw: it runs on a pool thread, or here and now when
    // the pool has none.
    void start(Task task);

    // At most this many threads for every pool from now on, -1 for no limit: the seam through
    // which tests see a system that refuses new threads.
    static void setThreadLimit(int limit);

private:
    struct Entry
    {
        Batch *batch;
        Task task;
    };

    void enqueue(Batch *batch, Task task);
    // With the lock held; false when no thread could be started.
    bool growLocked();
    void work();

    const int m_maxThreadCount;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_done;
    std::condition_variable m_left;
    std::deque<Entry> m_queue;
    // Threads inside work(); they leave only once the pool is being destroyed, which waits for
    // them.
    int m_threadCount = 0;
    int m_idle = 0;
    bool m_cannotGrow = false;
    // A thread was wanted and could not be had: waiting callers run queued tasks themselves.
    bool m_shortOfThreads = false;
    bool m_quit = false;
};
