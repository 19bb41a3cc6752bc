#pragma once

#include "monitor/WatchTarget.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// The time spent in a state: "42 s", "3 min 05 s", "2 h 07 min", "3 j 04 h".
QString watchDurationText(std::int64_t ms);

// The hosts of the many-hosts window, one row each. The model owns their targets and keeps nothing
// else per row: every cell is read from the target when it is shown. Changes are gathered: the window
// marks the rows whose target changed and flushes them a few times a second, so that 500 hosts
// answering every second make a few repaints, not 500.
class WatchTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        State,
        Host,
        Address,
        Description,
        Group,
        Latest,
        Min,
        Mean,
        Median,
        P95,
        Max,
        Jitter,
        Loss,
        Sent,
        Received,
        Since,
        History,
        ColumnCount
    };
    enum Role {
        StateRole = Qt::UserRole + 1, // the WatchState, as an int
        SortRole,                     // a number for the figures, the text otherwise
    };
    static constexpr std::int64_t HistoryMs = WatchTarget::RecentMs;

    // nowMs: the monotonic clock of the targets' times.
    explicit WatchTableModel(std::function<std::int64_t()> nowMs, QObject* parent = nullptr);
    ~WatchTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends the targets as rows, in one insertion.
    void append(std::vector<std::unique_ptr<WatchTarget>> targets);
    void remove(int row);
    WatchTarget& target(int row) { return *targets_[std::size_t(row)]; }
    const WatchTarget& target(int row) const { return *targets_[std::size_t(row)]; }

    // The row's target changed; shown at the next flush.
    void markChanged(int row);
    // Says what changed since the last flush: the marked rows, whole, in as few ranges as they make,
    // and the time columns of every row, which move with the clock.
    void flushChanges();

    // The hosts being watched (not paused), and how many of them are down.
    int watchedCount() const;
    int downCount() const;
    // Each group of hosts with its counts, by name: "Bureau : 12, dont 1 coupé".
    QStringList groupCounts() const;

private:
    QString displayText(const WatchTarget& target, int column) const;
    QVariant sortValue(const WatchTarget& target, int column) const;
    // The last 10 minutes of the target's chart: "10 min : perte 2 %, max 45 ms".
    QString historyText(const WatchTarget& target) const;
    double historyLossPercent(const WatchTarget& target) const;

    std::function<std::int64_t()> nowMs_;
    std::vector<std::unique_ptr<WatchTarget>> targets_;
    std::set<int> changedRows_;
};
