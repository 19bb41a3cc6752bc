#include "app/MemoView.h"
#include "app/PassLines.h"
#include "monitor/PassStore.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>

// The memo over a store of passes, on its own: its text, offsets and lines against the same lines
// kept as plain text, and what the user selects and copies.

namespace {

PassReport passReport(std::int64_t pass, const QString& name = QStringLiteral("cible.example"))
{
    PassReport report;
    report.pass = pass;
    // Lines of many lengths: round-trip times of 1 to 4 digits, two texts of lost echoes.
    report.roundTripTimeMs = std::uint32_t(pass * 37 % 5000);
    report.dataSize = 56;
    report.status = pass % 5 == 0 ? 11003 : 11010;
    report.lost = pass % 3 == 0;
    report.statusText = report.status == 11003 ? QStringLiteral("Destination host unreachable")
                                               : QStringLiteral("Request timed out");
    report.name = name;
    report.address = report.destAddrText = QStringLiteral("192.0.2.10");
    report.size = 56;
    return report;
}

// A memo and the lines it was given, kept as plain text beside it.
struct Memo {
    Memo() { view.setPassStore(store); }

    void append(const QString& line)
    {
        view.appendPlainText(line);
        lines << line;
    }

    // A pass as a run reports it: its lines first, then the pass itself.
    void pass(const PassReport& report, bool withLines = true, const QString& sentName = {})
    {
        if (withLines) {
            append(SentLine(report.size, sentName.isNull() ? report.name : sentName, report.destAddrText));
            append(report.lost ? FailureLine(report.destAddrText, report.statusText, report.status)
                               : ReceivedLine(report.dataSize, report.destAddrText, report.roundTripTimeMs));
            append(QString());
        }
        view.takePassLines(store.append(report, 0));
    }

    PassStore store;
    MemoView view;
    QStringList lines;
};

} // namespace

class TestMemoView : public QObject {
    Q_OBJECT

private slots:
    // Runs long enough to cross the marks the memo keeps every 256 passes, with the lines a run or a
    // report writes on their own between them, a pass whose sent line named another host (its lines
    // stay as written) and a pass that wrote no line.
    void testTextOffsetsAndLinesAsWritten()
    {
        Memo memo;
        memo.append(QStringLiteral(" Requête le: 25/12/2003 14:05:09"));
        for (std::int64_t pass = 1; pass <= 600; ++pass)
            memo.pass(passReport(pass));
        memo.pass(passReport(601), true, QStringLiteral("autre.example"));
        memo.pass(passReport(602), false);
        memo.pass(passReport(603));
        memo.append(QStringLiteral("-"));
        memo.append(QStringLiteral(" Nom de Machine: POSTE"));
        for (std::int64_t pass = 1; pass <= 300; ++pass)
            memo.pass(passReport(pass, QStringLiteral("second.example")));

        const QString text = memo.lines.join(QLatin1Char('\n'));
        const MemoLines& lines = memo.view.lines();
        QCOMPARE(memo.view.toPlainText(), text);
        QCOMPARE(lines.lineCount(), memo.lines.size());
        QCOMPARE(lines.keptLineCount(), 1 + 3 + 2);
        qsizetype start = 0;
        for (qsizetype line = 0; line < memo.lines.size(); ++line) {
            QCOMPARE(lines.line(line), memo.lines[line]);
            QCOMPARE(lines.lineStart(line), start);
            QCOMPARE(lines.lineAt(start), line);
            QCOMPARE(lines.lineAt(start + memo.lines[line].size()), line); // its line end
            start += memo.lines[line].size() + 1;
        }

        QAccessibleTextInterface* accessible = QAccessible::queryAccessibleInterface(&memo.view)->textInterface();
        QCOMPARE(accessible->characterCount(), int(text.size()));
        for (const auto& [from, to] : {std::pair{0, 1}, {5, 70000}, {1000, 1001}, {20000, 20100}, {0, int(text.size())}})
            QCOMPARE(accessible->text(from, to), text.mid(from, to - from));
        int wordStart = 0;
        int wordEnd = 0;
        const int reçu = int(text.indexOf(QStringLiteral("Reçu"), 30000));
        QCOMPARE(accessible->textAtOffset(reçu + 2, QAccessible::WordBoundary, &wordStart, &wordEnd), "Reçu");
        QCOMPARE(wordStart, reçu);
        QCOMPARE(accessible->textAfterOffset(reçu, QAccessible::CharBoundary, &wordStart, &wordEnd), "e");
    }

    void testClearEmptiesTheMemo()
    {
        Memo memo;
        memo.append(QStringLiteral(" Requête le: 25/12/2003 14:05:09"));
        memo.pass(passReport(1));
        memo.view.selectAll();
        memo.view.clear();
        memo.store.clear();
        QCOMPARE(memo.view.toPlainText(), QString());
        QCOMPARE(memo.view.lines().lineCount(), 0);
        QCOMPARE(memo.view.cursorPosition(), 0);
        memo.view.appendPlainText(QStringLiteral("-"));
        QCOMPARE(memo.view.toPlainText(), QStringLiteral("-"));
    }

    void testSelectingWithMouseAndKeysCopiesTheSelectedText()
    {
        Memo memo;
        memo.append(QStringLiteral(" Requête le: 25/12/2003 14:05:09"));
        memo.pass(passReport(1));
        memo.view.resize(400, 200);
        memo.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo.view));
        QWidget* viewport = memo.view.viewport();
        // Just inside a character's left edge: the place before it.
        const auto at = [&](std::int64_t offset) {
            const QRect character = memo.view.characterRect(offset);
            return QPoint(character.left() + 1, character.center().y());
        };

        // A drag from the second line's "Envoyé" to the middle of the third.
        const int envoyé = int(memo.view.toPlainText().indexOf(QStringLiteral("Envoyé")));
        QTest::mousePress(viewport, Qt::LeftButton, {}, at(envoyé));
        QTest::mouseMove(viewport, at(envoyé + 60));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(envoyé + 60));
        QCOMPARE(memo.view.selectedText(), memo.view.toPlainText().mid(envoyé, 60));

        // The keys: the start of the line, then the whole line and its end with Shift.
        QTest::keySequence(&memo.view, QKeySequence::MoveToStartOfLine);
        QTest::keySequence(&memo.view, QKeySequence::SelectNextLine);
        QCOMPARE(memo.view.selectedText(), memo.lines[2] + "\n");
        QTest::keySequence(&memo.view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), memo.lines[2] + "\n");

        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(envoyé + 2));
        QCOMPARE(memo.view.selectedText(), QStringLiteral("Envoyé"));
    }
};

QTEST_MAIN(TestMemoView)
#include "test_memo_view.moc"
