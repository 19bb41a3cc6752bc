#include "app/ResultsView.h"

#include <QScrollBar>
#include <QStringListModel>
#include <QtTest>

// The results table during a run: rows come one by one at the end.
class TestResultsView : public QObject {
    Q_OBJECT
private slots:
    void followsTheNewestRowUnlessScrolledUp();
};

namespace {

void appendRows(QStringListModel& rows, int count)
{
    for (int row = 0; row < count; ++row) {
        const int at = rows.rowCount();
        rows.insertRows(at, 1);
        rows.setData(rows.index(at), QString::number(at + 1));
    }
}

bool newestRowInView(const ResultsView& view)
{
    const int newest = view.model()->rowCount() - 1;
    return view.viewport()->rect().contains(view.visualRect(view.model()->index(newest, 0)));
}

} // namespace

void TestResultsView::followsTheNewestRowUnlessScrolledUp()
{
    QStringListModel rows;
    ResultsView view;
    view.setModel(&rows);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    appendRows(rows, 200);
    QVERIFY(newestRowInView(view));

    // Scrolled up: the rows the user reads stay where they are.
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() - 10);
    const int kept = bar->value();
    appendRows(rows, 50);
    QCOMPARE(bar->value(), kept);
    QVERIFY(!newestRowInView(view));

    // Back at the bottom: it follows again.
    bar->setValue(bar->maximum());
    appendRows(rows, 50);
    QVERIFY(newestRowInView(view));
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestResultsView)
#include "test_results_view.moc"
