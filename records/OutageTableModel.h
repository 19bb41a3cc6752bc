#pragma once

#include "records/Outage.h"

#include <QAbstractTableModel>

#include <vector>

// The graph window's "Interruptions": one row per outage, columns "Début", "Fin", "Durée" and
// "Passes perdues". An outage of a record made before outages were timed shows its pass numbers in
// place of the clock times and no duration.
class OutageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(std::vector<Outage> outages);
    const std::vector<Outage>& outages() const { return outages_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Outage> outages_;
};

// The count and the passes, "3 (4 à 6)", "1 (9)".
QString lostPassesText(const Outage& outage);
