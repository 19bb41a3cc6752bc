// The graph window as a screen reader meets it: the program shows a record in a window of its own on a
// real X server (Xvfb), with the accessibility bus of at-spi2-core on a session bus of the test's own,
// and the test walks the window on that bus as Orca would, through the AT-SPI interfaces.

#include "records/UnitGraph.h"
#include "support/PrivateBus.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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

class TestGraphScreenReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void figuresTableChartAndOutagesAreRead();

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
    // Every object of the tree under node, the cells of tables left out.
    QList<Node> walk(const Node& node);

    QTemporaryDir folder;
    std::optional<PrivateBus> bus;
    QProcess xvfb;
    QProcess program;
    std::optional<QDBusConnection> accessibility;
};

void TestGraphScreenReader::initTestCase()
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

    // A record of the largest pass count a record can hold, with two outages and the last pass answered.
    QByteArray lines = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=2147483647\r\nrtt1=12\r\nrtt2=0\r\nstatus2=11010\r\n"
                       "rtt3=0\r\nstatus3=11010\r\nrtt4=11\r\ndebut2=2003-12-25T14:05:10.000+01:00\r\n"
                       "fin2=2003-12-25T14:05:22.000+01:00\r\nrtt5=0\r\nstatus5=11010\r\nrtt2147483647=42\r\n";
    const QString record = folder.filePath(QStringLiteral("record.ecr"));
    writeFile(record, lines + "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show-record"), record});
    QVERIFY(program.waitForStarted(WaitMs));

    QDBusConnection session = QDBusConnection::connectToBus(bus->address(), QStringLiteral("session"));
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    accessibility = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("a11y"));
    QVERIFY(accessibility->isConnected());
}

void TestGraphScreenReader::cleanupTestCase()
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

QDBusMessage TestGraphScreenReader::call(const Node& node, const QString& interface, const QString& method,
                                         const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return accessibility->call(message, QDBus::Block, WaitMs);
}

QVariant TestGraphScreenReader::property(const Node& node, const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<Node> TestGraphScreenReader::children(const Node& node)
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

Node TestGraphScreenReader::cell(const Node& table, int row, int column)
{
    const QDBusMessage reply = call(table, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("GetAccessibleAt"),
                                    {row, column});
    return readNode(reply.arguments().value(0).value<QDBusArgument>());
}

std::optional<Node> TestGraphScreenReader::application()
{
    const Node registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const Node& candidate : children(registry)) {
        if (name(candidate) == QLatin1String("test_graph_screen_reader"))
            return candidate;
    }
    return std::nullopt;
}

QList<Node> TestGraphScreenReader::walk(const Node& node)
{
    QList<Node> found{node};
    if (role(node) == QLatin1String("table"))
        return found;
    for (const Node& child : children(node))
        found << walk(child);
    return found;
}

void TestGraphScreenReader::figuresTableChartAndOutagesAreRead()
{
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = application()).has_value(), WaitMs);
    QList<Node> nodes;
    // The window is in the tree once it is on screen and filled.
    const auto byName = [&](const QString& wanted, const QString& wantedRole = QString()) -> std::optional<Node> {
        for (const Node& node : nodes) {
            if (name(node) == wanted && (wantedRole.isEmpty() || role(node) == wantedRole))
                return node;
        }
        return std::nullopt;
    };
    const QString table = QStringLiteral("table");
    QTRY_VERIFY_WITH_TIMEOUT((nodes = walk(*app), byName(QStringLiteral("Interruptions"), table).has_value()), WaitMs);

    // The figures line reads its figures.
    bool figuresRead = false;
    for (const Node& node : nodes)
        figuresRead = figuresRead || name(node).startsWith(QStringLiteral("Envoyés\u00a0:\u00a06   Reçus\u00a0:\u00a03   "));
    QVERIFY(figuresRead);

    // The pass table: a table whose rows and cells are read, its last row as its first.
    const Node passes = *byName(QStringLiteral("Passes"), table);
    QCOMPARE(property(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")).toInt(), 2147483647);
    QCOMPARE(property(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NColumns")).toInt(), 3);
    QCOMPARE(call(passes, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("GetColumnDescription"), {2})
                 .arguments().value(0).toString(),
             QStringLiteral("RTT"));
    const QList<std::tuple<int, int, QString>> cells = {
        {0, 0, "1"}, {0, 2, "12"}, {1, 2, "0"}, {3, 1, "56"}, {2147483646, 0, "2147483647"}, {2147483646, 2, "42"}};
    for (const auto& [row, column, text] : cells) {
        const Node found = cell(passes, row, column);
        QCOMPARE(role(found), QStringLiteral("cell"));
        QCOMPARE(name(found), text);
    }
    // Row by row, cell after cell: the table's children are its cells in reading order.
    const QString tableInterface = QStringLiteral("org.a11y.atspi.Table");
    QCOMPARE(call(passes, tableInterface, QStringLiteral("GetIndexAt"), {1, 2}).arguments().value(0).toInt(), 5);
    QCOMPARE(call(passes, tableInterface, QStringLiteral("GetRowAtIndex"), {5}).arguments().value(0).toInt(), 1);
    QCOMPARE(call(passes, tableInterface, QStringLiteral("GetColumnAtIndex"), {5}).arguments().value(0).toInt(), 2);
    const Node sixth = readNode(call(passes, Accessible, QStringLiteral("GetChildAtIndex"), {5})
                                    .arguments().value(0).value<QDBusArgument>());
    QCOMPARE(name(sixth), QStringLiteral("0"));
    // A lost pass's cell says why.
    QCOMPARE(description(cell(passes, 1, 2)), QStringLiteral("Request timed out"));

    // The outage list's items.
    const Node outages = *byName(QStringLiteral("Interruptions"), table);
    QCOMPARE(property(outages, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")).toInt(), 2);
    QCOMPARE(name(cell(outages, 0, 2)), QStringLiteral("12 s"));
    QCOMPARE(name(cell(outages, 0, 3)), QStringLiteral("2 (2 à 3)"));
    QCOMPARE(name(cell(outages, 1, 0)), QStringLiteral("passe 5"));

    // The chart's description: the passes it shows, the figures and the outages.
    const QString chart = description(*byName(QStringLiteral("Graphique")));
    QVERIFY2(chart.startsWith(QStringLiteral("Temps de réponse des passes 2147483548 à 2147483647 sur 2147483647. "
                                             "Envoyés\u00a0:\u00a06")),
             qPrintable(chart));
    QVERIFY2(chart.contains(QStringLiteral(". 2 interruptions : de "))
                 && chart.endsWith(QStringLiteral(", 12 s, passes 2 à 3 perdues ; passe 5 perdue.")),
             qPrintable(chart));
}

int main(int argc, char** argv)
{
    // The program's side: the graph window on the record, until the test ends it.
    if (argc == 3 && qstrcmp(argv[1], "--show-record") == 0) {
        QApplication app(argc, argv);
        TFormGraph graph;
        FormGraph = &graph;
        GraphFile = QString::fromLocal8Bit(argv[2]);
        GraphTitle = QStringLiteral("25/12/2003 14:05:09 - host.example (192.0.2.10)");
        graph.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestGraphScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_graph_screen_reader.moc"
