// The main window as a screen reader meets it: the program shows its main window at its first size on
// a real X server (Xvfb), with the accessibility bus of at-spi2-core on a session bus of the test's own,
// and the test finds the window's controls on that bus by the names a screen reader speaks.

#include "app/UnitMain.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/PrivateBus.h"
#include "support/ProgramFileOverride.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

constexpr int WaitMs = 20000;
const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");

// An object on the accessibility bus.
struct Node {
    QString service;
    QString path;
};

Node readNode(const QDBusArgument& argument)
{
    Node node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.service >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

} // namespace

class TestMainScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newControlsAreFoundByName();

private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method, const QVariantList& arguments = {});
    QVariant property(const Node& node, const QString& interface, const QString& name);
    QString name(const Node& node) { return property(node, Accessible, QStringLiteral("Name")).toString(); }
    QString description(const Node& node) { return property(node, Accessible, QStringLiteral("Description")).toString(); }
    QString role(const Node& node) { return call(node, Accessible, QStringLiteral("GetRoleName")).arguments().value(0).toString(); }
    QList<Node> children(const Node& node);
    Node cell(const Node& table, int row, int column);
    // The program's application object, once it has joined the registry.
    std::optional<Node> application();
    // Every object of the tree under node, the cells of tables and the memo's lines left out.
    QList<Node> walk(const Node& node);

    QTemporaryDir folder;
    std::optional<PrivateBus> bus;
    QProcess xvfb;
    QProcess program;
    std::optional<QDBusConnection> accessibility;
};

void TestMainScreenReader::initTestCase()
{
    for (const char* tool : {"Xvfb", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
        QSKIP("at-spi2-core is not installed: no accessibility bus");
    bus.emplace(PrivateBus::Services::Desktop);
    QVERIFY2(bus->available(), qPrintable(bus->whyNot()));

    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY(xvfb.waitForStarted(WaitMs) && xvfb.waitForReadyRead(WaitMs));
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show-main"), folder.path()});
    QVERIFY(program.waitForStarted(WaitMs));

    QDBusConnection session = QDBusConnection::connectToBus(bus->address(), QStringLiteral("session"));
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    accessibility = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("a11y"));
    QVERIFY(accessibility->isConnected());
}

void TestMainScreenReader::cleanupTestCase()
{
    for (QProcess* process : {&program, &xvfb}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(WaitMs))
            process->kill();
        process->waitForFinished(WaitMs);
    }
    accessibility.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("session"));
}

QDBusMessage TestMainScreenReader::call(const Node& node, const QString& interface, const QString& method,
                                         const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return accessibility->call(message, QDBus::Block, WaitMs);
}

QVariant TestMainScreenReader::property(const Node& node, const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<Node> TestMainScreenReader::children(const Node& node)
{
    QList<Node> nodes;
    const QDBusMessage reply = call(node, Accessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return nodes;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd())
        nodes << readNode(list);
    list.endArray();
    return nodes;
}

Node TestMainScreenReader::cell(const Node& table, int row, int column)
{
    const QDBusMessage reply = call(table, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("GetAccessibleAt"),
                                    {row, column});
    return readNode(reply.arguments().value(0).value<QDBusArgument>());
}

std::optional<Node> TestMainScreenReader::application()
{
    const Node registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const Node& candidate : children(registry)) {
        if (name(candidate) == QLatin1String("test_main_screen_reader"))
            return candidate;
    }
    return std::nullopt;
}

QList<Node> TestMainScreenReader::walk(const Node& node)
{
    QList<Node> found{node};
    if (role(node) == QLatin1String("table") || role(node) == QLatin1String("text"))
        return found;
    for (const Node& child : children(node))
        found << walk(child);
    return found;
}

void TestMainScreenReader::newControlsAreFoundByName()
{
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = application()).has_value(), WaitMs);
    QList<Node> nodes;
    const auto byName = [&](const QString& wanted) -> std::optional<Node> {
        for (const Node& node : nodes) {
            if (name(node) == wanted)
                return node;
        }
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT((nodes = walk(*app), byName(QStringLiteral("Graphique en direct")).has_value()), WaitMs);
    const QList<std::pair<QString, QString>> controls = {{"Ping continu", "check box"},
                                                         {"Arrêter", "push button"},
                                                         {"Graphique en direct", ""},
                                                         {"Suivre", "push button"},
                                                         {"Autres commandes", "button menu"}};
    for (const auto& [wanted, wantedRole] : controls) {
        const std::optional<Node> found = byName(wanted);
        QVERIFY2(found.has_value(), qPrintable(wanted));
        if (!wantedRole.isEmpty())
            QCOMPARE(role(*found), wantedRole);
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
