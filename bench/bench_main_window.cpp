// The main window's run as a user makes it: the real program started on the X server of DISPLAY
// (scripts/bench.sh gives it an Xvfb), its live chart shown, the host 127.0.0.1 typed in, the passes
// (ECHOMIR_BENCH_PASSES, 1,000 by default) set and the run started with Enter, as xdotool types them.
// It prints the program's CPU time a pass and the time a pass takes beyond its 200 ms pause, from
// Enter until the record's last value; beside them, iputils ping at the same pace to the same host.
// Figures only; nothing is asserted.

#include "settings/UnitReg.h"
#include "support/ProcessCpu.h"
#include "LoadAverage.h"
#include "ProgramCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double PauseMs = 200;
constexpr char Host[] = "127.0.0.1";

// User and system time of the children this process has waited for, in ms.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& time) { return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(30000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// The record of the run once its last value (octets, after domaine and ip) is written.
bool runRecorded(const QDir& logs)
{
    const QStringList records = logs.entryList({QStringLiteral("*.ecr")}, QDir::Files);
    if (records.isEmpty())
        return false;
    QFile record(logs.filePath(records.first()));
    return record.open(QIODevice::ReadOnly) && record.readAll().contains("\noctets=");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int passes = qEnvironmentVariableIsSet("ECHOMIR_BENCH_PASSES") ? qEnvironmentVariableIntValue("ECHOMIR_BENCH_PASSES") : 1000;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::printf("no X server (DISPLAY): scripts/bench.sh runs this under Xvfb\n"), 1;

    // As after a first start, sounds off; the live chart shown, as people watch a run.
    for (const auto& [name, value] : {std::pair{"flag", "1"}, {"graph", "1"}, {"sound", "0"}, {"chart", "1"}})
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name), QString::fromLatin1(value));
    const ProgramCopy copy;

    QProcess echomir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    echomir.setProcessEnvironment(environment);
    echomir.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    echomir.start(copy.program, {});
    if (!echomir.waitForStarted())
        return std::printf("cannot start the program\n"), 1;
    const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(echomir.processId()),
                                    QStringLiteral("--name"), QStringLiteral("^Echomir")})
                               .section(QLatin1Char('\n'), 0, 0);
    if (window.isEmpty())
        return std::printf("the main window did not show\n"), 1;
    QThread::msleep(1000);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("type"), QString::fromLatin1(Host)});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QString::number(passes)});
    xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    QThread::msleep(500);

    const double startCpuMs = processCpuMs(echomir.processId());
    const double startMs = monotonicMs();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const double timeoutMs = passes * (PauseMs + 100) + 30000;
    while (!runRecorded(copy.logs) && monotonicMs() - startMs < timeoutMs)
        QThread::msleep(20);
    const double elapsedMs = monotonicMs() - startMs;
    const double cpuMs = processCpuMs(echomir.processId()) - startCpuMs;
    const bool recorded = runRecorded(copy.logs);
    echomir.terminate();
    echomir.waitForFinished(10000);
    if (!recorded)
        return std::printf("the run of %d passes did not end within %.0f s\n", passes, timeoutMs / 1000), 1;

    QProcess ping;
    const double pingCpuBeforeMs = childrenCpuMs();
    ping.start(QStringLiteral("ping"), {QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("0.2"),
                                       QStringLiteral("-c"), QString::number(passes), QString::fromLatin1(Host)});
    const bool pinged = ping.waitForFinished(int(passes * (PauseMs + 100) + 30000)) && ping.exitCode() == 0;
    const double pingCpuMs = childrenCpuMs() - pingCpuBeforeMs;

    std::printf("main window, %d passes to %s, real program under Xvfb, live chart shown:\n", passes, Host);
    std::printf("  CPU a pass: %.3f ms; beyond the %.0f ms pause: %.2f ms a pass (%.1f s in all)\n", cpuMs / passes,
                PauseMs, elapsedMs / passes - PauseMs, elapsedMs / 1000);
    if (pinged)
        std::printf("  iputils ping, same pace and host: %.3f ms of CPU an echo\n", pingCpuMs / passes);
    else
        std::printf("  iputils ping could not ping %s\n", Host);
    std::printf("  load average: %s\n", qPrintable(loadAverage()));
    return 0;
}
