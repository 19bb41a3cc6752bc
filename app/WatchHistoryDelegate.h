#pragma once

#include <QStyledItemDelegate>

class WatchTableModel;

// Draws the Historique column of the many-hosts table: the last 10 minutes of the host's round-trip
// times, one pixel column a stretch of time summed up from the target's pyramid (its least and its
// most), the stretches with a loss marked below in the loss colour. A row costs as many pyramid reads
// as the cell has pixels, however many probes it holds. Other columns are drawn as usual; the State
// column's text is coloured by the state.
class WatchHistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // model: the table's source model (the view may show it through a proxy).
    WatchHistoryDelegate(const WatchTableModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHistory(QPainter& painter, const QRect& rect, int row) const;

    const WatchTableModel& model_;
};

// The colour a state is shown in.
QColor watchStateColor(int state);
