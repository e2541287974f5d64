#include "numbermodel.h"

#include "listdiscarder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

class NumberModelPrivate
{
public:
    explicit NumberModelPrivate(NumberModel *q) : q(q) { }

    void replaceList(QStringList numberList);

    NumberModel *const q;
    QStringList m_numberList;
    int m_fetchedCount = 0;
    int m_numberCount = 0;
    // Guards the list and its count against readers on other threads while they are replaced.
    mutable QMutex m_mutex;
};

NumberModel::NumberModel(QObject *parent)
    : QAbstractListModel(parent), d(new NumberModelPrivate(this))
{
}

NumberModel::~NumberModel() = default;

int NumberModel::rowCount(const QModelIndex &) const
{
    return d->m_fetchedCount;
}

QVariant NumberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->m_numberCount)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const QString &line = d->m_numberList.at(index.row());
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
    const int batch = qMin(d->m_numberCount - d->m_fetchedCount, BatchSize);
    if (batch <= 0)
        return;
    beginInsertRows(QModelIndex(), d->m_fetchedCount, d->m_fetchedCount + batch - 1);
    d->m_fetchedCount += batch;
    endInsertRows();
}

bool NumberModel::canFetchMore(const QModelIndex &) const
{
    return d->m_fetchedCount < d->m_numberCount;
}

QStringList NumberModel::getNumberList() const
{
    QMutexLocker locker(&d->m_mutex);
    return d->m_numberList;
}

void NumberModel::setNumberList(QStringList numberList)
{
    if (thread() != QThread::currentThread()) {
        // Queued, never blocking: the GUI thread may be waiting for this very worker to finish.
        QMetaObject::invokeMethod(
                this,
                [this, list = std::move(numberList)]() mutable { d->replaceList(std::move(list)); },
                Qt::QueuedConnection);
        return;
    }
    d->replaceList(std::move(numberList));
}

void NumberModel::clearNumberList()
{
    setNumberList(QStringList());
}

int NumberModel::getNumberCount() const
{
    QMutexLocker locker(&d->m_mutex);
    return d->m_numberCount;
}

void NumberModelPrivate::replaceList(QStringList numberList)
{
    // The list already on show (an export stores what it wrote): the views keep their rows and
    // their place in them.
    if (numberList.size() == m_numberList.size()
        && (numberList.isEmpty() || numberList.constData() == m_numberList.constData()))
        return;
    q->beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        m_numberList.swap(numberList);
        m_numberCount = int(m_numberList.size());
        m_fetchedCount = 0;
    }
    q->endResetModel();

    ListDiscarder::discard(std::move(numberList));

    if (q->canFetchMore(QModelIndex()))
        q->fetchMore(QModelIndex());
}
