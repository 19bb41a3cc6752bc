/*
 * Supplies the real Launcher and picks the desktop's network settings program. The launcher runs a
 * program through QProcess with its output and input passed through to this process, blocking
 * until it ends. The settings program is the first candidate found on the search path.
 */
#include "platform/Launcher.h"

#include "platform/Service.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

class ProcessLauncher : public Launcher {
public:
    void startAndWait(const QString& program, const QStringList& arguments) override
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.start(program, arguments);
        // A program that fails to start returns at once; -1 waits with no time limit, here and for
        // finishing.
        if (!process.waitForStarted(-1))
            return;
        process.waitForFinished(-1);
    }
};

} // namespace

template <>
Launcher& realService<Launcher>()
{
    static ProcessLauncher launcher;
    return launcher;
}

ProgramCall networkSettingsProgram()
{
    // The desktops' own network panels first (GNOME, KDE Plasma 6 and 5), then NetworkManager's editor.
    static const ProgramCall candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("network")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_networkmanagement")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_networkmanagement")}},
        {QStringLiteral("nm-connection-editor"), {}},
    };
    for (const ProgramCall& candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        // The first candidate found wins and is returned with its full path; none found gives an
        // empty ProgramCall.
        if (!path.isEmpty())
            return {path, candidate.arguments};
    }
    return {};
}

} // namespace platform
