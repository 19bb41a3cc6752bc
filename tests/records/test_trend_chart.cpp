/*
 * Checks TrendChart: how many slots it keeps and in what order it holds the values, how
 * auto-scaling sets the top, how values under the bottom are raised, and that each drawing style
 * gives its own picture. Values go in with AddValue and are read back through values(),
 * Divisions() and MaxVal().
 */
#include "records/TrendChart.h"

#include <QImage>
#include <QtTest>

#include <algorithm>

class TestTrendChart : public QObject {
    Q_OBJECT
private slots:
    void slotsHoldTheLastValuesInPassOrder_data();
    void slotsHoldTheLastValuesInPassOrder();
    void autoScaleTopIsTheLargestHeldValue();
    void valuesBelowTheBottomAreRaised();
    void everyStyleDrawsDifferently();
};

void TestTrendChart::slotsHoldTheLastValuesInPassOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("slotCount");
    QTest::newRow("none") << 0 << 2;
    QTest::newRow("one") << 1 << 2;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("fifty") << 50 << 50;
    QTest::newRow("hundred") << 100 << 100;
    QTest::newRow("hundred and fifty") << 150 << 100;
    // The rows show the slot count kept between 2 and 100: zero, one and a negative count all give
    // 2 slots, and 150 gives 100.
    QTest::newRow("negative") << -5 << 2;
}

// The way the graph window fills the chart, after an earlier record had filled every slot.
void TestTrendChart::slotsHoldTheLastValuesInPassOrder()
{
    QFETCH(int, count);
    QFETCH(int, slotCount);
    TrendChart chart;
    chart.setDivisions(100);
    // Every slot is first filled with 999, so any value that ClearValues left behind would show up
    // against the expected zeros.
    for (int i = 0; i < 100; ++i)
        chart.AddValue(999);

    chart.ClearValues();
    chart.setMinVal(0);
    chart.setDivisions(count);
    for (int pass = 1; pass <= count; ++pass)
        chart.AddValue(pass * 10);

    QVector<std::int32_t> expected(slotCount, 0);
    // Values fill from the last slot back. With 150 values and 100 slots, slot 99 holds 1500 and
    // slot 0 holds 510. With one value and 2 slots, slot 1 holds 10 and slot 0 stays 0.
    for (int slot = slotCount - 1, pass = count; slot >= 0 && pass >= 1; --slot, --pass)
        expected[slot] = pass * 10;
    QCOMPARE(chart.Divisions(), slotCount);
    QCOMPARE(chart.values(), expected);
}

void TestTrendChart::autoScaleTopIsTheLargestHeldValue()
{
    TrendChart chart;
    chart.setAutoScale(true);
    // With auto-scaling on, this fixed top of 10000 gives way to the largest value held, 13.
    chart.setMaxVal(10000);
    chart.setDivisions(3);
    for (const int value : {12, 11, 13})
        chart.AddValue(value);
    QCOMPARE(chart.MaxVal(), 13);

    // The largest value dropped out of the slots: the top follows what is held now.
    chart.setDivisions(2);
    chart.AddValue(5);
    chart.AddValue(4);
    QCOMPARE(chart.MaxVal(), 5);

    // Nothing but zeros: the top stays one above the bottom, never on it.
    chart.ClearValues();
    chart.AddValue(0);
    QCOMPARE(chart.MaxVal(), 1);

    // The top can reach INT32_MAX. Once the bottom is also INT32_MAX, the top stays there instead
    // of going one above, which would not fit in 32 bits.
    chart.AddValue(INT32_MAX);
    QCOMPARE(chart.MaxVal(), INT32_MAX);
    chart.setMinVal(INT32_MAX);
    chart.ClearValues();
    chart.AddValue(0);
    QCOMPARE(chart.MaxVal(), INT32_MAX);
}

void TestTrendChart::valuesBelowTheBottomAreRaised()
{
    TrendChart chart;
    chart.setMinVal(0);
    chart.setDivisions(2);
    chart.AddValue(-7);
    // INT32_MIN is raised to the bottom of 0, the same as -7.
    chart.AddValue(INT32_MIN);
    QCOMPARE(chart.values(), (QVector<std::int32_t>{0, 0}));
}

void TestTrendChart::everyStyleDrawsDifferently()
{
    TrendChart chart;
    chart.resize(300, 150);
    chart.setAutoScale(true);
    // The line and base colours are the same, so any difference between the pictures comes from
    // the style alone.
    chart.setColor(QColor(185, 209, 234));
    chart.setColorBase(QColor(185, 209, 234));
    chart.setDivisions(8);
    for (const int value : {12, 30, 7, 22, 18, 40, 3, 25})
        chart.AddValue(value);

    QList<QImage> pictures;
    for (const TrendStyle style :
         {TrendStyle::ts3D, TrendStyle::tsBar, TrendStyle::tsFilled, TrendStyle::tsLine, TrendStyle::tsScatter}) {
        chart.setStyle(style);
        pictures << chart.grab().toImage();
    }
    // Each pair of styles is compared once.
    for (int a = 0; a < pictures.size(); ++a)
        for (int b = a + 1; b < pictures.size(); ++b)
            QVERIFY2(pictures[a] != pictures[b], qPrintable(QStringLiteral("styles %1 and %2 look alike").arg(a).arg(b)));
}

QTEST_MAIN(TestTrendChart)
#include "test_trend_chart.moc"
