#pragma once

#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QVariant>

#include <optional>

// The test program run again as the program under test, on a real X server (Xvfb) with the accessibility
// bus of at-spi2-core on a session bus of the test's own, and read on that bus as a screen reader reads
// it, through the AT-SPI interfaces.
class ScreenReaderSession {
public:
    static constexpr int WaitMs = 20000;
    static inline const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");

    // An object on the accessibility bus.
    struct Node {
        QString service;
        QString path;
    };
    static Node readNode(const QDBusArgument& argument);

    // The tool this machine lacks for a session, or an empty text when it has them all.
    static QString missingTool();

    ~ScreenReaderSession();
    // Starts the server, the buses and the test program with the given arguments, and connects to the
    // accessibility bus. Returns why it could not, or an empty text.
    QString start(const QStringList& programArguments);
    void stop();

    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    QVariant property(const Node& node, const QString& interface, const QString& name);
    QString name(const Node& node);
    QString description(const Node& node);
    QString role(const Node& node);
    QList<Node> children(const Node& node);
    Node cell(const Node& table, int row, int column);
    // The program's application object, once it has joined the registry.
    std::optional<Node> application();
    // Every object of the tree under node; the children of objects in one of the leaf roles left out.
    QList<Node> walk(const Node& node, const QStringList& leafRoles);

private:
    std::optional<PrivateBus> bus_;
    QProcess xvfb_;
    QProcess program_;
    std::optional<QDBusConnection> accessibility_;
};
