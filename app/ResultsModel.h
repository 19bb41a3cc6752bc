#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class PassStore;

// The main window's results table over the store of passes: a row for each pass, made when it is
// shown, and the blank row that closes each run.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // store outlives the model.
    explicit ResultsModel(const PassStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row of the pass just stored at index.
    void appendPass(std::int64_t index);
    // The row that closes a run: every cell a single blank.
    void appendClosingRow();
    void clear();

private:
    // Consecutive rows of stored passes, or of closing rows.
    struct Segment {
        std::int64_t firstRow = 0;
        std::int64_t first = 0; // the first pass's store index
        std::int64_t count = 0;
        bool closing = false;
    };

    void appendRow(bool closing, std::int64_t index);
    const Segment& segmentOf(int row) const;

    const PassStore& store_;
    std::vector<Segment> segments_;
    int rows_ = 0;
};
