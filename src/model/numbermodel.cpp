#include "numbermodel.h"

#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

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

void NumberModel::replaceList(QStringList numberList)
{
    beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        m_numberList.swap(numberList);
        m_numberCount = int(m_numberList.size());
        m_fetchedCount = 0;
    }
    endResetModel();

    // Freeing millions of strings takes long enough to freeze the window; let a pool thread do it.
    // It pauses now and then: it holds the allocator's lock on every free, and the GUI thread,
    // freeing memory of the same arena, would otherwise wait until the whole list is gone.
    if (!numberList.isEmpty() && numberList.isDetached()) {
        QThreadPool::globalInstance()->start([discarded = std::move(numberList)]() mutable {
            constexpr qsizetype Batch = 4096;
            for (qsizetype i = 0; i < discarded.size(); ++i) {
                discarded[i] = QString();
                if (i % Batch == Batch - 1)
                    QThread::usleep(20);
            }
            discarded = QStringList();
        });
    }

    if (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}
