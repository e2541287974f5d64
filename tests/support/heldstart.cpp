#include "heldstart.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

void startHeld(QThread &worker, const std::function<void()> &whileHeld)
{
    // Shared, since the worker may still be inside acquire() when this function returns.
    const auto started = std::make_shared<QSemaphore>();
    const auto released = std::make_shared<QSemaphore>();
    // QThread emits started() on the new thread, before run().
    const QMetaObject::Connection hold = QObject::connect(
            &worker, &QThread::started, &worker,
            [started, released] {
                started->release();
                released->acquire();
            },
            Qt::DirectConnection);
    worker.start();
    started->acquire();
    QObject::disconnect(hold);
    whileHeld();
    released->release();
}

namespace {

std::atomic_int s_ends { 0 };

} // namespace

void watchEnds(QThread &worker)
{
    // On the ending thread, after its run(): what it did is published with the count.
    QObject::connect(
            &worker, &QThread::finished, &worker,
            [] { s_ends.fetch_add(1, std::memory_order_release); }, Qt::DirectConnection);
}

void seenEnd()
{
    (void)s_ends.load(std::memory_order_acquire);
}
