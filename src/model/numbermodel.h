#pragma once

#include "vrxnum_global.h"

#include <QAbstractListModel>
#include <QStringList>

#include <memory>

class NumberModelPrivate;

/**
 * @brief A list model that holds every line in memory and shows views at most 500 more rows
 * per fetch.
 *
 * Any thread may read the list or store a new one; the view-facing state changes only on the
 * model's own thread, so views always see notifications on the thread they live in.
 */
class VRXNUM_EXPORT NumberModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DECLARE_PRIVATE_D(d, NumberModel)

public:
    /** Makes a model of an empty list. */
    explicit NumberModel(QObject *parent = nullptr);
    /** Delete the model on its own thread, once no worker is working on it. */
    ~NumberModel() override;

    /** The rows fetched so far. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /**
     * The line of the row for the display and edit roles; a line longer than DisplayLength
     * characters is shown cut short, ending in "…".
     */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** Fetches up to BatchSize more rows. */
    void fetchMore(const QModelIndex &parent) override;
    /** Whether rows are left to fetch. */
    bool canFetchMore(const QModelIndex &parent) const override;

    /** The whole list; from any thread. */
    QStringList getNumberList() const;
    /**
     * Stores a new list; from any thread. From another thread than the model's, the views see
     * it once the model's thread has handled the change.
     */
    void setNumberList(QStringList numberList);
    /** Stores an empty list. */
    void clearNumberList();
    /** The lines of the list; from any thread. */
    int getNumberCount() const;

    /** The rows that one fetch adds. */
    static constexpr int BatchSize = 500;
    /** Characters of a line that the display role gives; a longer line ends in "…" after them. */
    static constexpr int DisplayLength = 2000;

private:
    const std::unique_ptr<NumberModelPrivate> d;
};
