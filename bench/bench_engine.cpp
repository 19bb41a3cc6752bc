// The probe engine alone against fping, at the same pace to the same hosts: many loopback addresses
// inside the test client's network namespace (its kernel answers them all), each probed once a second.
// Prints the CPU time per probe, how late the engine's probes went after their time (p99), the probes
// falsely lost (every one of these hosts answers), the answers taken for the wrong probe and those
// that matched none, with the load average.
// Needs root (the test hosts' namespaces); prints why it did nothing otherwise.
//
//     bench_engine [targets=500] [seconds=60]

#include "BenchSupport.h"
#include "engine/ProbeEngine.h"
#include "engine/ProbeScheduler.h"
#include "platform/WinSock.h"
#include "support/ProcessCpu.h"
#include "LoadAverage.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

constexpr int IntervalMs = 1000;

// 127.0.1.1, 127.0.1.2, ...: the loopback network answers every one.
QStringList targetTexts(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
    return texts;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// The benchmark waits in the event loop, as the program does: the engine works only from there.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void runEngine(const char* socketName, const QStringList& targets, int seconds)
{
    ProbeEngine engine;
    ProbeScheduler scheduler(engine);
    std::unordered_map<TargetId, platform::HostAddress> addressOf;
    std::unordered_map<ProbeId, platform::HostAddress> sentTo;
    std::vector<double> latenessMs;
    std::uint64_t sent = 0, refused = 0, answered = 0, lost = 0, mismatched = 0;
    QObject::connect(&scheduler, &ProbeScheduler::probeSent,
                     [&](TargetId target, const ProbeSent& probe, std::int64_t lateNs) {
                         latenessMs.push_back(double(lateNs) / 1e6);
                         if (!probe) {
                             ++refused;
                             return;
                         }
                         ++sent;
                         sentTo.emplace(probe.probe, addressOf.at(target));
                     });
    QObject::connect(&engine, &ProbeEngine::finished, [&](const ProbeResult& result) {
        if (result.outcome == ProbeOutcome::Answered)
            ++answered;
        else
            ++lost;
        const auto target = sentTo.find(result.probe);
        if (target == sentTo.end() || !(target->second == result.target) ||
            (result.outcome == ProbeOutcome::Answered && !(result.responder == result.target)))
            ++mismatched;
        if (target != sentTo.end())
            sentTo.erase(target);
    });

    const double cpuBeforeMs = processCpuMs();
    for (const QString& text : targets) {
        ProbeRequest request;
        request.target = *platform::literalAddress(text);
        request.data = QByteArray(56, ' ');
        request.timeoutMs = 1000;
        addressOf.emplace(scheduler.addTarget(request, IntervalMs), request.target);
    }
    runEventLoopFor(seconds * 1000);
    for (const auto& [target, address] : addressOf)
        scheduler.removeTarget(target);
    while (engine.inFlight() > 0)
        runEventLoopFor(50);
    const double cpuMs = processCpuMs() - cpuBeforeMs;

    std::printf("engine, %s socket: %llu probes, %.4f ms CPU a probe, lateness p99 %.2f ms (max %.2f), "
                "falsely lost %llu, refused %llu, taken for the wrong probe %llu, unmatched %llu\n",
                socketName, static_cast<unsigned long long>(sent), sent ? cpuMs / double(sent) : 0.0,
                percentile(latenessMs, 0.99), percentile(latenessMs, 1.0), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(refused), static_cast<unsigned long long>(mismatched),
                static_cast<unsigned long long>(engine.unmatchedAnswers()));
    std::fflush(stdout);
}

double childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void runFping(const QStringList& targets, int seconds)
{
    // The same pace: each target once a second, the targets spread across that second.
    const int spacingMs = std::max(1, IntervalMs / int(targets.size()));
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-c"), QString::number(seconds),
                          QStringLiteral("-p"), QString::number(IntervalMs), QStringLiteral("-i"),
                          QString::number(spacingMs), QStringLiteral("-t"), QStringLiteral("1000")};
    arguments << targets;
    const double cpuBeforeMs = childrenCpuMs();
    QProcess fping;
    fping.start(QStringLiteral("fping"), arguments);
    if (!fping.waitForStarted()) {
        std::printf("fping: not installed, no figures\n");
        return;
    }
    fping.waitForFinished(-1);
    const double cpuMs = childrenCpuMs() - cpuBeforeMs;
    // "127.0.1.1 : xmt/rcv/%loss = 60/60/0%, ..." for every target.
    static const QRegularExpression summary(QStringLiteral("xmt/rcv/%loss = (\\d+)/(\\d+)/"));
    std::uint64_t sent = 0, received = 0;
    for (const QString& line : QString::fromLocal8Bit(fping.readAllStandardError()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = summary.match(line);
        if (match.hasMatch()) {
            sent += match.captured(1).toULongLong();
            received += match.captured(2).toULongLong();
        }
    }
    std::printf("fping: %llu probes, %.4f ms CPU a probe, falsely lost %llu\n", static_cast<unsigned long long>(sent),
                sent ? cpuMs / double(sent) : 0.0, static_cast<unsigned long long>(sent - received));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    return runWithTestHosts(argc, argv, [](TestHosts& hosts, int count, char** arguments) {
        const int targetCount = count > 1 ? std::max(1, std::atoi(arguments[1])) : 500;
        const int seconds = count > 2 ? std::max(1, std::atoi(arguments[2])) : 60;
        const QStringList targets = targetTexts(targetCount);
        std::printf("%d loopback targets, one probe a second each, %d s; load average before: %s\n", targetCount,
                    seconds, qPrintable(loadAverage()));
        hosts.useSocket(TestHosts::RawSocket);
        runEngine("raw", targets, seconds);
        hosts.useSocket(TestHosts::DatagramSocket);
        runEngine("datagram", targets, seconds);
        hosts.useSocket(TestHosts::RawSocket);
        runFping(targets, seconds);
        std::printf("load average after: %s\n", qPrintable(loadAverage()));
        return 0;
    });
}
