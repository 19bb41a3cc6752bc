#pragma once

#include "monitor/HopTable.h"
#include "monitor/HopVerdict.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <vector>

// The hop table of a trace as the route window shows it: one row per TTL, the same text for the eye,
// the clipboard and screen readers. A hop that never answered shows "Aucune réponse" and no loss.
class HopModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Number, Address, Name, Loss, Sent, Latest, Mean, Median, P95, Min, Max, StdDev, Jitter, DirectLoss, Verdict,
        ColumnCount
    };

    explicit HopModel(QObject* parent = nullptr);

    void setRows(std::vector<HopRow> rows);
    // The reverse name of an address, shown in the rows it answers in.
    void setName(const QString& address, const QString& name);

    const std::vector<HopRow>& rows() const { return rows_; }
    const std::vector<HopVerdict>& verdicts() const { return verdicts_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(const HopRow& row, HopVerdict verdict, int column) const;

    std::vector<HopRow> rows_;
    std::vector<HopVerdict> verdicts_;
    QHash<QString, QString> names_;
};
