#include "widgets/TMyHint.h"

#include <QTest>

class TestHintWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The hint window adds the width of "ABCD" to the text's rectangle; a one-line hint keeps its four
    // corners, a tall one loses an arc at its upper-left corner.
    void hintWindowShape()
    {
        TMyHint hint;
        const QString text = QStringLiteral("Adrss IP ou nom DNS & plus");
        const QRect rect = hint.CalcHintRect(text, QPoint(100, 100));
        QCOMPARE(rect.width(), hint.fontMetrics().horizontalAdvance(text) + 6);
        hint.ActivateHint(rect, text);
        QCOMPARE(hint.width(), rect.width() + hint.fontMetrics().horizontalAdvance("ABCD"));
        QCOMPARE(hint.height(), rect.height() + 4);
        QVERIFY(hint.FRegion.contains(QPoint(0, 0)));
        QVERIFY(hint.FRegion.contains(QPoint(hint.width() - 1, rect.height() - 1)));

        hint.ActivateHint(QRect(100, 100, 40, 60), text);
        QVERIFY(!hint.FRegion.contains(QPoint(0, 0)));
        QVERIFY(hint.FRegion.contains(QPoint(hint.width() / 2, 0)));
    }
};

QTEST_MAIN(TestHintWindow)
#include "test_hint_window.moc"
