#pragma once

#include <QTreeView>

// The results table's view: a run appends rows one by one while it holds the user-interface thread,
// and each new row is painted on its own, however many rows the table holds.
class ResultsView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // Lays out the rows the model has just appended and paints the last one now.
    void paintAppendedRow();
};
