/*
 * Runs this test binary again as a separate program under Xvfb and reads that program's
 * accessibility tree over AT-SPI, as a screen reader would. The program's session bus is a
 * PrivateBus that can start the accessibility bus on demand. start brings up the bus, Xvfb and the
 * program, asks org.a11y.Bus on the private session bus for the accessibility bus address, and
 * opens a named connection to it. Every query goes through call() on that connection, so none may
 * be used before start has returned an empty text. stop, also run by the destructor, ends both
 * processes and drops both named connections, so a later start connects afresh.
 */
#include "support/ScreenReaderSession.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>

namespace {
// Qt hands back the existing connection when a name already in use is connected again, which is
// why stop disconnects both names.
const QString AccessibilityConnection = QStringLiteral("a11y");
const QString SessionConnection = QStringLiteral("session");
} // namespace

// An AT-SPI object reference is a (so) structure: the bus name of its owner, then its object path.
ScreenReaderSession::Node ScreenReaderSession::readNode(const QDBusArgument& argument)
{
    Node node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.service >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

QString ScreenReaderSession::missingTool()
{
    for (const char* tool : {"Xvfb", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
    }
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
        return QStringLiteral("at-spi2-core is not installed: no accessibility bus");
    return {};
}

ScreenReaderSession::~ScreenReaderSession()
{
    stop();
}

QString ScreenReaderSession::start(const QStringList& programArguments)
{
    // emplace destroys any earlier bus, ending its daemon. Desktop services let the daemon start
    // org.a11y.Bus when GetAddress below asks for it.
    bus_.emplace(PrivateBus::Services::Desktop);
    if (!bus_->available())
        return bus_->whyNot();

    xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -displayfd 1 makes Xvfb choose a free display and write its number to standard output once
    // it is ready, so a first line of 3 gives display :3.
    xvfb_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(WaitMs) || !xvfb_.waitForReadyRead(WaitMs))
        return QStringLiteral("Xvfb did not start");
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb_.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Turns Qt's AT-SPI registration on without a screen reader being announced. The bus address
    // sends the program to the private bus, where it finds the same accessibility bus.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    // Only the program's start is awaited; it joins the registry later, so application() has to be
    // polled.
    program_.start(QCoreApplication::applicationFilePath(), programArguments);
    if (!program_.waitForStarted(WaitMs))
        return QStringLiteral("the program did not start");

    // A blocking call on the private session bus; an error reply, such as a launcher that could
    // not start, is returned as the reason.
    QDBusConnection session = QDBusConnection::connectToBus(bus_->address(), SessionConnection);
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage)
        return address.errorMessage();
    accessibility_ = QDBusConnection::connectToBus(address.arguments().value(0).toString(), AccessibilityConnection);
    if (!accessibility_->isConnected())
        return QStringLiteral("no connection to the accessibility bus");
    return {};
}

void ScreenReaderSession::stop()
{
    // The program goes first, before the X server it draws on. Each gets SIGTERM, a kill after
    // WaitMs, then up to WaitMs more to end.
    for (QProcess* process : {&program_, &xvfb_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(WaitMs))
            process->kill();
        process->waitForFinished(WaitMs);
    }
    // The held connection is let go before its name is disconnected.
    accessibility_.reset();
    QDBusConnection::disconnectFromBus(AccessibilityConnection);
    QDBusConnection::disconnectFromBus(SessionConnection);
}

QDBusMessage ScreenReaderSession::call(const Node& node, const QString& interface, const QString& method,
                                       const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to WaitMs; start must have connected accessibility_ first.
    return accessibility_->call(message, QDBus::Block, WaitMs);
}

QVariant ScreenReaderSession::property(const Node& node, const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    // Properties.Get wraps its value in a variant. An error reply has no arguments, so the result
    // is an invalid QVariant and name and description give empty text.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QString ScreenReaderSession::name(const Node& node)
{
    return property(node, Accessible, QStringLiteral("Name")).toString();
}

QString ScreenReaderSession::description(const Node& node)
{
    return property(node, Accessible, QStringLiteral("Description")).toString();
}

QString ScreenReaderSession::role(const Node& node)
{
    return call(node, Accessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
}

QList<ScreenReaderSession::Node> ScreenReaderSession::children(const Node& node)
{
    QList<Node> nodes;
    const QDBusMessage reply = call(node, Accessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return nodes;
    // GetChildren answers an array of (so) references, read one structure at a time.
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd())
        nodes << readNode(list);
    list.endArray();
    return nodes;
}

ScreenReaderSession::Node ScreenReaderSession::cell(const Node& table, int row, int column)
{
    const QDBusMessage reply = call(table, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("GetAccessibleAt"),
                                    {row, column});
    return readNode(reply.arguments().value(0).value<QDBusArgument>());
}

std::optional<ScreenReaderSession::Node> ScreenReaderSession::application()
{
    // The program is this test program run again, under the same name.
    const Node registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    // The registry root's children are the applications on the bus. The first whose name matches
    // wins; nullopt means the program has not joined yet.
    for (const Node& candidate : children(registry)) {
        if (name(candidate) == QCoreApplication::applicationName())
            return candidate;
    }
    return std::nullopt;
}

QList<ScreenReaderSession::Node> ScreenReaderSession::walk(const Node& node, const QStringList& leafRoles)
{
    // Pre-order: each node comes before everything under it. A node in a leaf role is kept but not
    // descended into. Every visited node costs a GetRoleName call, and every node descended into
    // costs a GetChildren call too.
    QList<Node> found{node};
    if (leafRoles.contains(role(node)))
        return found;
    for (const Node& child : children(node))
        found << walk(child, leafRoles);
    return found;
}
