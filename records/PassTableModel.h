#pragma once

#include "records/RecordFile.h"

#include <QAbstractTableModel>

// The graph window's table: one row per pass from 1 to the count it is given, columns "Passe",
// "Octets" and "RTT", each row made when it is shown so that no count is too large. A lost pass's
// row is drawn in the loss colour, with the status text as its tooltip.
class PassTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(RecordValues record, std::int32_t rows);
    void clear();
    const RecordValues& record() const { return record_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    RecordValues record_;
    QString octets_;
    std::int32_t rows_ = 0;
};
