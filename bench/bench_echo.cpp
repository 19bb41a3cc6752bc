// Round-trip times that the echo engine reports against those of iputils ping (ping -4, ping -6), for the
// same test host answering after 0, 5 and 50 ms over IPv4 and IPv6, and the CPU time the engine spends
// per echo. Each engine echo is
// paired with one ping run right after it, and each time is taken less the time the responder really
// held that answer, so that the responder's own lateness on a busy machine does not count.
// Needs root (test hosts in network namespaces); prints why it did nothing otherwise.

#include "BenchSupport.h"
#include "engine/Ping.h"
#include "support/ProcessCpu.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int Echoes = 25;

// One family's address of the test host, and the iputils ping option that pings in that family.
struct Family {
    const char* name;
    const char* address;
    const char* pingOption;
};

// The time iputils ping reports for one echo to the test host; negative when it got none.
double pingRttMs(const Family& family)
{
    QProcess ping;
    ping.start(QStringLiteral("ping"), {QString::fromLatin1(family.pingOption), QStringLiteral("-n"), QStringLiteral("-c"),
                                        QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2"),
                                        QString::fromLatin1(family.address)});
    ping.waitForFinished(5000);
    static const QRegularExpression time(QStringLiteral("time=([0-9.]+) ms"));
    const QRegularExpressionMatch match = time.match(QString::fromLocal8Bit(ping.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void measure(TestHosts& hosts, const Family& family, const char* socketName, int delayMs)
{
    hosts.setBehaviour({.delayMs = delayMs});
    TPing engine(nullptr);
    engine.setAddress(QString::fromLatin1(family.address));
    std::vector<double> engineMs;
    std::vector<double> differencesMs;
    double cpuMs = 0;
    int lost = 0;
    for (int echo = 0; echo < Echoes; ++echo) {
        const double cpuBefore = processCpuMs();
        const bool answered = engine.Ping() == 1;
        cpuMs += processCpuMs() - cpuBefore;
        const double engineHeldMs = hosts.lastHoldMs();
        const double referenceMs = pingRttMs(family);
        const double referenceHeldMs = hosts.lastHoldMs();
        if (!answered || referenceMs < 0) {
            ++lost;
            continue;
        }
        engineMs.push_back(engine.Reply().RoundTripTime);
        // What the responder was late by differs from echo to echo; only the client's side is compared.
        differencesMs.push_back((engine.Reply().RoundTripTime - engineHeldMs) - (referenceMs - referenceHeldMs));
    }
    if (differencesMs.empty()) {
        std::printf("%-6s %-8s %3d ms: no echo answered\n", family.name, socketName, delayMs);
        return;
    }
    double worstMs = 0;
    for (const double difference : differencesMs)
        worstMs = std::max(worstMs, std::abs(difference));
    std::printf("%-6s %-8s %8d %12.1f %16.3f %15.3f %12.3f %6d\n", family.name, socketName, delayMs, median(engineMs),
                median(differencesMs), worstMs, cpuMs / Echoes, lost);
}

} // namespace

int main(int argc, char** argv)
{
    return runWithTestHosts(argc, argv, [](TestHosts& hosts, int, char**) {
        std::printf("%d echoes per line; difference = (engine - held) - (iputils ping - held), echo by echo\n", Echoes);
        std::printf("%-6s %-8s %8s %12s %16s %15s %12s %6s\n", "family", "socket", "delay ms", "engine ms",
                    "median diff ms", "worst |diff| ms", "CPU ms/echo", "lost");
        const Family families[] = {{"IPv4", TestHosts::HostAddress, "-4"}, {"IPv6", TestHosts::HostAddress6, "-6"}};
        const std::pair<const char*, TestHosts::SocketKind> sockets[] = {{"raw", TestHosts::RawSocket},
                                                                         {"datagram", TestHosts::DatagramSocket}};
        for (const Family& family : families) {
            for (const auto& [name, socket] : sockets) {
                if (!hosts.useSocket(socket))
                    return 1;
                for (const int delayMs : {0, 5, 50})
                    measure(hosts, family, name, delayMs);
            }
        }
        return 0;
    });
}
