// The route tracer on the namespace lab (tests/support/RouteLab.h):
// - the window "Itinéraire" shown during a trace of the lab with a rate-limited hop 2 and 10 % loss on
//   the link from hop 3 to hop 4, its CPU share, and the window saved as a PNG to look at;
// - the CPU share of a trace of 30 hops a round, window shown;
// - over many runs at once (each on a lab of its own), how often each verdict falls where it should:
//   a rate-limited hop 2 before a clean destination never the cause, 10 % loss on the link 3 -> 4
//   found at hop 4, a silent hop never marked, a route changed mid-run one entry, two paths of equal
//   cost both shown; IPv4 and IPv6.
// Options: --runs N (20), --rounds N (100), --png FILE (echomir-route-window.png in the temporary
// folder), --window-rounds N (60).
// Needs root; without it, says so and measures nothing.

#include "app/UnitRoute.h"
#include "monitor/HopVerdict.h"
#include "monitor/RouteTracer.h"
#include "platform/WinSock.h"
#include "support/ProcessCpu.h"
#include "support/RouteLab.h"
#include "LoadAverage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

enum class Case { RateLimited, LossyLink, Silent, RouteChange, EqualCostPaths };

const char* caseName(Case what)
{
    switch (what) {
    case Case::RateLimited: return "hop 2 limits its answers (one each 2 s), destination clean";
    case Case::LossyLink: return "10 % loss on the link from hop 3 to hop 4";
    case Case::Silent: return "hop 3 silent, destination clean";
    case Case::RouteChange: return "hop 4 moves to another router mid-run";
    case Case::EqualCostPaths: return "two paths of equal cost at hop 4, both shown with their shares";
    }
    return "";
}

bool prepare(RouteLab& lab, Case what)
{
    switch (what) {
    case Case::RateLimited: return lab.limitHop2(2000);
    case Case::LossyLink: return lab.loseOnLink3To4(10);
    case Case::Silent: return lab.silenceHop3();
    case Case::RouteChange: return true;
    case Case::EqualCostPaths: return lab.splitAtHop4();
    }
    return false;
}

// Whether the run came out as it should, for its case.
bool asItShould(Case what, const RouteTracer& tracer)
{
    const std::vector<HopRow> rows = tracer.table().rows();
    if (rows.size() != 5)
        return false;
    const std::vector<HopVerdict> verdicts = judgeHops(rows);
    const auto blamed = std::count(verdicts.begin(), verdicts.end(), HopVerdict::LossStartsHere);
    switch (what) {
    case Case::RateLimited: return verdicts[1] != HopVerdict::LossStartsHere && blamed == 0;
    case Case::LossyLink: return verdicts[3] == HopVerdict::LossStartsHere && blamed == 1;
    case Case::Silent: return verdicts[2] == HopVerdict::NoAnswer && blamed == 0;
    case Case::RouteChange: return tracer.table().routeChanges().size() == 1 && tracer.table().routeChanges()[0].hop == 4;
    case Case::EqualCostPaths: return rows[3].responders.size() == 2 && blamed == 0 && tracer.table().routeChanges().empty();
    }
    return false;
}

void waitForRounds(const std::function<bool()>& done)
{
    while (!done())
        QTest::qWait(200);
}

// CPU share of one core while the window traces to target for rounds rounds.
double windowCpuPercent(RouteLab& lab, const QString& target, int rounds, const QString& png)
{
    QTemporaryDir records;
    TFormRoute window(target, records.path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1100, 700);
    window.show();
    QTest::qWait(500);
    lab.inClient([&] { window.bDemarrerClick(); });
    QTest::qWait(3000); // the first rounds, whose time-outs end later
    const double cpuStartMs = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    const std::int64_t from = window.tracer().table().rounds();
    waitForRounds([&] { return window.tracer().table().rounds() >= from + rounds; });
    const double percent = 100.0 * (processCpuMs() - cpuStartMs) / double(wall.elapsed());
    if (!png.isEmpty()) {
        auto* view = window.findChild<QTableView*>(QStringLiteral("HopView"));
        view->selectRow(3);
        QTest::qWait(3000);
        window.grab().save(png);
    }
    window.bArreterClick();
    return percent;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per case."), QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per run."), QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption pngOption(QStringLiteral("png"), QStringLiteral("The window as a picture."), QStringLiteral("FILE"),
                                       QDir::temp().filePath(QStringLiteral("echomir-route-window.png")));
    const QCommandLineOption windowRoundsOption(QStringLiteral("window-rounds"), QStringLiteral("Rounds of the window's traces."),
                                                QStringLiteral("N"), QStringLiteral("60"));
    options.addOptions({runsOption, roundsOption, pngOption, windowRoundsOption});
    options.process(application);
    const int runs = options.value(runsOption).toInt();
    const int rounds = options.value(roundsOption).toInt();
    const int windowRounds = options.value(windowRoundsOption).toInt();

    {
        RouteLab lab;
        if (!lab.available()) {
            std::printf("bench_route_lab: %s\n", qPrintable(lab.whyNot()));
            return 0;
        }
        lab.limitHop2(2000);
        lab.loseOnLink3To4(10);
        std::printf("Window shown, 5 hops, hop 2 rate-limited, 10 %% loss from hop 3 to hop 4, %d rounds: %.2f %% of one core "
                    "(load average %s)\n",
                    windowRounds, windowCpuPercent(lab, RouteLab::destination(RouteLab::IPv4), windowRounds, options.value(pngOption)),
                    qPrintable(loadAverage()));
        std::printf("  the window as it was: %s\n", qPrintable(options.value(pngOption)));
    }
    {
        RouteLab lab;
        std::printf("Window shown, 30 hops a round, %d rounds: %.2f %% of one core (load average %s)\n", windowRounds,
                    windowCpuPercent(lab, QString::fromLatin1(RouteLab::LoopAddress), windowRounds, {}),
                    qPrintable(loadAverage()));
    }

    for (const auto family : {RouteLab::IPv4, RouteLab::IPv6}) {
        for (const Case what : {Case::RateLimited, Case::LossyLink, Case::Silent, Case::RouteChange, Case::EqualCostPaths}) {
            std::vector<std::unique_ptr<RouteLab>> labs;
            std::vector<std::unique_ptr<RouteTracer>> tracers;
            for (int run = 0; run < runs; ++run) {
                labs.push_back(std::make_unique<RouteLab>());
                prepare(*labs.back(), what);
                tracers.push_back(std::make_unique<RouteTracer>());
            }
            const auto destination = platform::literalAddress(RouteLab::destination(family));
            for (int run = 0; run < runs; ++run)
                labs[std::size_t(run)]->inClient([&] { tracers[std::size_t(run)]->start(*destination); });
            const auto allReached = [&](std::int64_t wanted) {
                return std::all_of(tracers.begin(), tracers.end(),
                                   [wanted](const auto& tracer) { return tracer->table().rounds() >= wanted; });
            };
            if (what == Case::RouteChange) {
                waitForRounds([&] { return allReached(rounds / 2); });
                for (const auto& lab : labs)
                    lab->switchToR4b();
            }
            waitForRounds([&] { return allReached(rounds); });
            int good = 0;
            for (const auto& tracer : tracers) {
                tracer->stop();
                good += asItShould(what, *tracer) ? 1 : 0;
            }
            std::printf("%s, %s: as it should in %d of %d runs of %d rounds (load average %s)\n",
                        family == RouteLab::IPv4 ? "IPv4" : "IPv6", caseName(what), good, runs, rounds,
                        qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
    return 0;
}
