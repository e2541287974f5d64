#pragma once

#include "vrxnum_global.h"

#include <QAbstractListModel>
#include <QMutex>
#include <QStringList>

// Holds every line in memory and shows views at most 500 more rows per fetch.
// Any thread may read the list or store a new one; the view-facing state changes only on the
// model's own thread, so views always see notifications on the thread they live in.
class VRXNUM_EXPORT NumberModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit NumberModel(QObject *parent = nullptr);
    ~NumberModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;

    QStringList getNumberList() const;
    void setNumberList(QStringList numberList);
    void clearNumberList();
    int getNumberCount() const;
    // Frees a list that no model shows any more on a thread of its own when this is its last
    // copy; freeing millions of lines takes long enough to freeze the window.
    static void discardList(QStringList numberList);
    // Frees a list here and now when this is its last copy, pausing now and then: the thread
    // that frees millions of lines would otherwise keep the allocator's locks from every other
    // thread, the GUI thread too, until it is done.
    static void freeList(QStringList numberList);

    static constexpr int BatchSize = 500;
    // Characters of a line that the display role gives; a longer line ends in "…" after them.
    static constexpr int DisplayLength = 10000;

private:
    void replaceList(QStringList numberList);

    QStringList m_numberList;
    int m_fetchedCount = 0;
    int m_numberCount = 0;
    // Guards the list and its count against readers on other threads while they are replaced.
    mutable QMutex m_mutex;
};
