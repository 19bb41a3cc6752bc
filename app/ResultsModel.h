#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <cstdint>

// One row of the results table: a pass of a run, or the blank row that closes a run. The texts are
// shared with the rows before it whenever they are equal, so that a row of a long run costs under a
// hundred bytes.
struct ResultRow {
    std::int64_t pass = 0; // 0: the closing row, every cell a single blank
    std::uint32_t roundTripTimeMs = 0;
    std::int32_t size = 0;
    bool lost = false; // the echo got no answer
    QString name;
    QString address;
    QString statusText; // of a lost echo, shown as the row's tooltip

    static ResultRow closing() { return {}; }
};

// The main window's results table: passes appended one by one, each shown on its own.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void append(ResultRow row);
    void clear();

private:
    QList<ResultRow> rows_;
    // The texts most recently appended, which the next rows share when theirs are equal.
    QString latestName_;
    QString latestAddress_;
    QString latestStatusText_;
};
