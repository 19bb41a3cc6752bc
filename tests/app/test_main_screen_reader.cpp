// The main window as a screen reader meets it: the program shows its main window at its first size on
// a real X server (Xvfb), with the accessibility bus of at-spi2-core on a session bus of the test's own,
// and the test finds the window's controls on that bus by the names a screen reader speaks.

#include "app/UnitMain.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/ProgramFileOverride.h"
#include "support/ScreenReaderSession.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Node = ScreenReaderSession::Node;

class TestMainScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newControlsAreFoundByName();

private:
    QTemporaryDir folder;
    ScreenReaderSession screen;
};

void TestMainScreenReader::initTestCase()
{
    if (const QString missing = ScreenReaderSession::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString failure = screen.start({QStringLiteral("--show-main"), folder.path()});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestMainScreenReader::cleanupTestCase()
{
    screen.stop();
}

void TestMainScreenReader::newControlsAreFoundByName()
{
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = screen.application()).has_value(), ScreenReaderSession::WaitMs);
    QList<Node> nodes;
    const auto byName = [&](const QString& wanted) -> std::optional<Node> {
        for (const Node& node : nodes) {
            if (screen.name(node) == wanted)
                return node;
        }
        return std::nullopt;
    };
    const QStringList leaves = {QStringLiteral("table"), QStringLiteral("text")}; // tables' cells, the memo's lines
    QTRY_VERIFY_WITH_TIMEOUT((nodes = screen.walk(*app, leaves), byName(QStringLiteral("Graphique en direct")).has_value()),
                             ScreenReaderSession::WaitMs);
    const QList<std::pair<QString, QString>> controls = {{"Ping continu", "check box"},
                                                         {"Arrêter", "push button"},
                                                         {"Graphique en direct", ""},
                                                         {"Suivre", "push button"},
                                                         {"Autres commandes", "button menu"}};
    for (const auto& [wanted, wantedRole] : controls) {
        const std::optional<Node> found = byName(wanted);
        QVERIFY2(found.has_value(), qPrintable(wanted));
        if (!wantedRole.isEmpty())
            QCOMPARE(screen.role(*found), wantedRole);
    }
}

int main(int argc, char** argv)
{
    // The program's side: the main window from a copy of the built program folder, the live chart shown,
    // until the test ends it.
    if (argc == 3 && qstrcmp(argv[1], "--show-main") == 0) {
        QApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
        const QString built = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QLatin1Char('/');
        for (const char* file : {"echomir", "host.dat"})
            QFile::copy(built + QLatin1String(file), folder + QLatin1String(file));
        QDir(folder).mkdir(QStringLiteral("logs"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("chart"), QStringLiteral("1"));
        DialogRecorder dialogs; // no message box waits for an answer
        ProgramFileOverride running(folder + QStringLiteral("echomir"));
        TFormMain window(programPaths());
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestMainScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_screen_reader.moc"
