#include "app/ResultsView.h"

#include <QHeaderView>

namespace {

// Holds a widget's updates back for its lifetime without the update of the whole widget that
// QWidget::setUpdatesEnabled(true) makes on the way out.
class UpdatesHeldBack {
public:
    explicit UpdatesHeldBack(QWidget* widget) : widget_(widget), wasHeld_(widget->testAttribute(Qt::WA_UpdatesDisabled))
    {
        widget_->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    ~UpdatesHeldBack() { widget_->setAttribute(Qt::WA_UpdatesDisabled, wasHeld_); }
    UpdatesHeldBack(const UpdatesHeldBack&) = delete;
    UpdatesHeldBack& operator=(const UpdatesHeldBack&) = delete;

private:
    QWidget* widget_;
    bool wasHeld_;
};

} // namespace

void ResultsView::paintAppendedRow()
{
    {
        // Laying the rows out again marks the whole table and its header for painting, though the rows
        // above the new one and the header are as they were.
        const UpdatesHeldBack rows(viewport());
        const UpdatesHeldBack titles(header()->viewport());
        executeDelayedItemsLayout();
    }
    const int last = model()->rowCount() - 1;
    if (last < 0)
        return;
    const QRect cell = visualRect(model()->index(last, 0));
    viewport()->repaint(0, cell.top(), viewport()->width(), cell.height());
}
