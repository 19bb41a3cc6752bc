/*
 * Starts a dbus-daemon of its own in the constructor and reads the bus address from the first line
 * it prints; the destructor ends the daemon. With Desktop it runs the machine's standard session
 * configuration. Otherwise it runs a configuration written into its temporary folder: it listens
 * on a socket in that folder, allows every send, eavesdrop and name ownership, and names no
 * service folder, so nothing can be started on demand. available() rests on address_ alone, so
 * each failure path returns with address_ empty and whyNot_ set.
 */
#include "support/PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

PrivateBus::PrivateBus(Services services)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        whyNot_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // --print-address=1 writes the address to standard output, so the first line the daemon prints
    // is that address.
    QStringList arguments = {QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (services == Services::Desktop) {
        arguments << QStringLiteral("--session");
    } else {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
                   + QFile::encodeName(dir_.path())
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        arguments << QStringLiteral("--config-file=") + config;
    }
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(program, arguments);
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) {
        whyNot_ = QStringLiteral("dbus-daemon did not start");
        return;
    }
    address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, a kill only after 5 s, then another wait so the process has ended before the
    // QProcess goes.
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000))
        daemon_.kill();
    daemon_.waitForFinished(5000);
}

void PrivateBus::becomeSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
}
