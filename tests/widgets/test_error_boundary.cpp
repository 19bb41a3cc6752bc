/*
 * Checks the error box's full-stop rule row by row, and checks runGuarded: it stops a throwing
 * handler at its throw, reports the error once through the recorded dialogs, and returns true with
 * no dialog when a handler finishes.
 */
#include "platform/Exception.h"
#include "support/DialogRecorder.h"
#include "widgets/ErrorBoundary.h"

#include <QTest>

class TestErrorBoundary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Fichier introuvable" << "Fichier introuvable.";
        QTest::newRow("already a full stop") << "Disque plein." << "Disque plein.";
        // The rule compares code points: '!' (U+0021) and the apostrophe (U+0027) sort before '.'
        // (U+002E), so these rows keep their ending, while '4' (U+0034) sorts after it and gains
        // one.
        QTest::newRow("exclamation sorts before the full stop") << "Fichier effacé!" << "Fichier effacé!";
        QTest::newRow("closing quote sorts before it") << "Impossible de lire 'x'" << "Impossible de lire 'x'";
        QTest::newRow("digit sorts after it") << "error #10004" << "error #10004.";
        QTest::newRow("empty") << "" << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(message), shown);
    }

    void errorEndsTheHandlerAndShowsOnce()
    {
        DialogRecorder dialogs;
        bool afterThrow = false;
        const bool completed = runGuarded([&] {
            throw Exception(QStringLiteral("Type de données incorrect pour 'sound'"));
            afterThrow = true;
        });
        QVERIFY(!completed);
        QVERIFY(!afterThrow);
        QCOMPARE(dialogs.shown, QStringList{"error: Type de données incorrect pour 'sound'"});
        // A handler that returns normally must report true and add no dialog, so the count stays
        // at one.
        QVERIFY(runGuarded([] {}));
        QCOMPARE(dialogs.shown.size(), 1);
    }
};

QTEST_MAIN(TestErrorBoundary)
#include "test_error_boundary.moc"
