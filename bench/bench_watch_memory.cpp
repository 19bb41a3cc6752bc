// The memory of the many-hosts window's hosts: 500 hosts probed once a second for an hour, the heap
// their targets keep a probe beyond what they keep from the start; then a few hosts for a whole day,
// to see how a host's history grows once the hour is past. One probe in a hundred is lost, in outages
// of ten; answers take 0.2 to 40 ms.

#include "monitor/WatchTableModel.h"
#include "LoadAverage.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int Hosts = 500;
constexpr std::int64_t HourProbes = 3600;
constexpr std::int64_t DayProbes = 86'400;
constexpr int DayHosts = 10;

double heapBytes()
{
    return double(::mallinfo2().uordblks);
}

void probe(WatchTarget& target, int host, std::int64_t second)
{
    const bool lost = (second + host) % 1000 >= 990;
    const auto rttUs = std::uint32_t(200 + (second * 7919 + host * 104'729) % 40'000);
    target.addProbe(lost, rttUs, second * 1000, second * 1000);
}

std::vector<std::unique_ptr<WatchTarget>> makeTargets(int count)
{
    std::vector<std::unique_ptr<WatchTarget>> targets;
    for (int host = 0; host < count; ++host)
        targets.push_back(std::make_unique<WatchTarget>(
            WatchEntry{QStringLiteral("host%1.example").arg(host), QStringLiteral("Description"), QStringLiteral("Bureau")},
            WatchHostSettings{}, AlertSettings{}, 0));
    return targets;
}

// The heap the targets gain from probe `from` to probe `to` - 1, a probe.
double bytesAProbe(std::vector<std::unique_ptr<WatchTarget>>& targets, std::int64_t from, std::int64_t to)
{
    const double before = heapBytes();
    for (std::int64_t second = from; second < to; ++second)
        for (std::size_t host = 0; host < targets.size(); ++host)
            probe(*targets[host], int(host), second);
    return (heapBytes() - before) / double(to - from) / double(targets.size());
}

} // namespace

int main()
{
    const double empty = heapBytes();
    auto targets = makeTargets(Hosts);
    const double fixed = (heapBytes() - empty) / Hosts;
    const double hour = bytesAProbe(targets, 1, HourProbes + 1);
    std::printf("%d hosts x %lld probes: %.0f B a host before its first probe, %.1f B a probe over the first hour "
                "(at most 64)\n",
                Hosts, (long long)HourProbes, fixed, hour);
    std::printf("  heap of the %d hosts after an hour: %.1f MB\n", Hosts, (heapBytes() - empty) / 1e6);
    targets.clear();

    auto dayTargets = makeTargets(DayHosts);
    const double beforeDay = heapBytes();
    bytesAProbe(dayTargets, 1, HourProbes + 1);
    const double afterHour = heapBytes();
    const double laterHours = bytesAProbe(dayTargets, HourProbes + 1, DayProbes + 1);
    const double dayMb = (heapBytes() - beforeDay) / DayHosts / 1e6;
    std::printf("%d hosts x %lld probes: %.1f B a probe after the first hour (the chart's pyramid only), "
                "%.2f MB a host a day (at most 1), first hour %.2f MB a host\n",
                DayHosts, (long long)DayProbes, laterHours, dayMb, (afterHour - beforeDay) / DayHosts / 1e6);
    std::printf("  500 hosts for 24 h: %.0f MB (at most 1024)\n", (fixed / 1e6 + dayMb) * Hosts);

    std::printf("load average: %s\n", qPrintable(loadAverage()));
    return 0;
}
