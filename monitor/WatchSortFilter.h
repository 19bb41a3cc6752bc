#pragma once

#include <QSortFilterProxyModel>

// The many-hosts table as the user reads it: sorted by any column, "Coupés d'abord" keeping the hosts
// that are down at the top whatever the sort, and filtered by a text found in the host, the address,
// the description or the group, without regard to case.
class WatchSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit WatchSortFilter(QObject* parent = nullptr);

    void setDownFirst(bool downFirst);
    bool downFirst() const { return downFirst_; }
    void setFilterText(const QString& text);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool isDown(const QModelIndex& index) const;

    bool downFirst_ = false;
    QString filterText_;
};
