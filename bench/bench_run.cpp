// The pacing and the CPU time of whole runs through the real main window against the test host
// answering after D ms, set against N x (200 ms + D); a run of a million passes through the window
// with a fake echo requester; the pause on its own; and what writing the record costs once a run has
// many passes behind it, up to 100,000. The runs against the test host need root (test hosts in
// network namespaces); the other figures do not.

#include "app/RunRoutines.h"
#include "app/RunController.h"
#include "app/UnitMain.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "records/RecordFile.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/FakeEcho.h"
#include "support/NetHarness.h"
#include "support/ProcessCpu.h"
#include "LoadAverage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

constexpr int Passes = 20;

// A program folder with its logs folder and host list, sounds off, and the main window over it (its live
// chart shown) with the test host's address in its host box.
struct Station {
    Station()
    {
        // The first-run rule already applied, so that showing the window keeps the sounds off.
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag"), QStringLiteral("1"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("graph"), QStringLiteral("1"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
        // The runs are measured as people watch them: with the live chart shown.
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("chart"), QStringLiteral("1"));
        QDir(folder.path()).mkdir(QStringLiteral("logs"));
        QFile(folder.filePath(QStringLiteral("host.dat"))).open(QIODevice::WriteOnly);
        form.findChild<QComboBox*>(QStringLiteral("HostEdit"))
            ->setEditText(QString::fromLatin1(TestHosts::HostAddress));
    }

    void setPasses(int passes) { form.findChild<QSpinBox*>(QStringLiteral("SpinEdit"))->setValue(passes); }
    // A whole run from the Ping command: the run goes on from the event loop until its end.
    void run()
    {
        auto* controller = form.findChild<RunController*>(QStringLiteral("Run"));
        QEventLoop loop;
        QObject::connect(controller, &RunController::runEnded, &loop, &QEventLoop::quit);
        form.PingButtonClick();
        if (controller->running())
            loop.exec();
    }
    QString dialogsShown() const
    {
        return dialogs.shown.isEmpty() ? QString() : "  shown: " + dialogs.shown.join(" / ");
    }

    QTemporaryDir folder;
    DialogRecorder dialogs;
    TFormMain form{ProgramPaths{folder.path() + QLatin1Char('/'), folder.path() + QStringLiteral("/logs/")}};
};

void measureRuns(TestHosts& hosts)
{
    Station station;
    TFormMain& form = station.form;
    station.setPasses(Passes);

    std::printf("runs of %d passes against %s (reverse name from the hosts file)\n", Passes, TestHosts::HostAddress);
    std::printf("%8s %8s %12s %16s %16s %14s\n", "window", "delay ms", "wall ms", "N x (200 + D) ms",
                "excess ms/pass", "CPU ms/pass");
    // Hidden, the window paints nothing: the difference is what painting each line and row costs.
    for (const bool shown : {true, false}) {
        form.setVisible(shown);
        QCoreApplication::processEvents();
        for (const int delayMs : {0, 5, 50}) {
            hosts.setBehaviour({.delayMs = delayMs});
            QElapsedTimer wall;
            const double cpuBefore = processCpuMs();
            wall.start();
            station.run();
            const double wallMs = double(wall.nsecsElapsed()) / 1e6;
            const double cpuMs = processCpuMs() - cpuBefore;
            const double budgetMs = Passes * (200.0 + delayMs);
            std::printf("%8s %8d %12.1f %16.0f %16.3f %14.3f%s\n", shown ? "shown" : "hidden", delayMs, wallMs,
                        budgetMs, (wallMs - budgetMs) / Passes, cpuMs / Passes,
                        qPrintable(station.dialogsShown()));
        }
    }
}

// A 5-pass run to an address without a name while the name server never answers (time-out 1 s): its
// length against one time-out + 5 x (200 ms + RTT) + 0.5 s, and the longest the thread went without
// handling an event (a timer of 10 ms stands in for the desktop's liveness check).
void measureSilentResolver(TestHosts& hosts)
{
    constexpr int Passes5 = 5;
    constexpr double ResolverTimeoutMs = 1000;
    hosts.setBehaviour({});
    hosts.setResolver(TestHosts::SilentResolverAddress);
    Station station;
    TFormMain& form = station.form;
    form.findChild<QComboBox*>(QStringLiteral("HostEdit"))->setEditText(QString::fromLatin1(TestHosts::UnnamedAddress));
    station.setPasses(Passes5);
    form.show();
    QCoreApplication::processEvents();
    QElapsedTimer sinceTick;
    double longestGapMs = 0;
    QTimer liveness;
    QObject::connect(&liveness, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    liveness.start(10);
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    station.run();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
    liveness.stop();
    hosts.setResolver("127.0.0.1");
    std::printf("\n%d-pass run to %s (no name), name server never answering (time-out %.0f ms)\n", Passes5,
                TestHosts::UnnamedAddress, ResolverTimeoutMs);
    std::printf("wall %.0f ms, bound %.0f ms; longest time without an event handled %.1f ms (goal <= 500)%s\n",
                wallMs, ResolverTimeoutMs + Passes5 * 200.0 + 500, longestGapMs, qPrintable(station.dialogsShown()));
}

// The pause after a pass, blocked as outside a run and handling events as during the passes: how late
// it ends and what CPU it costs.
void measurePauses()
{
    constexpr int Pauses = 10;
    constexpr std::int32_t PauseMs = 200;
    std::printf("\npauses of %d ms\n%16s %14s %14s\n", PauseMs, "wait", "late us/pause", "CPU us/pause");
    platform::EventLoopWait eventLoopWait;
    for (const bool handlingEvents : {false, true}) {
        std::optional<platform::Service<platform::Wait>::Override> duringThePasses;
        if (handlingEvents)
            duringThePasses.emplace(eventLoopWait);
        std::int64_t lateNs = 0;
        const double cpuBefore = processCpuMs();
        for (int pause = 0; pause < Pauses; ++pause) {
            const std::int64_t start = platform::monotonicNowNs();
            Pause(PauseMs);
            lateNs += platform::monotonicNowNs() - start - std::int64_t(PauseMs) * 1'000'000;
        }
        std::printf("%16s %14.0f %14.0f\n", handlingEvents ? "handling events" : "blocked",
                    double(lateNs) / 1e3 / Pauses, (processCpuMs() - cpuBefore) * 1e3 / Pauses);
    }
}

// The resident set of this process, in bytes.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(::sysconf(_SC_PAGESIZE));
}

// The bytes this process has taken from the heap and not given back.
double heapBytes()
{
    return double(::mallinfo2().uordblks);
}

struct MemoryAt {
    double resident = 0;
    double heap = 0;
    double cpuMs = 0;
    std::int64_t wallNs = 0;
};

// The real clock without its pauses, so that a long run fills the window in a few seconds; each pause
// ends at the event loop's next turn, which paints what is pending. It notes the memory at the pauses
// asked for (pause k follows pass k's echo).
class QuickClock : public platform::Clock {
public:
    QuickClock() : real_(platform::Service<platform::Clock>::current()), override_(*this) {}
    QDateTime now() override { return real_.now(); }
    void sleepFor(std::int32_t) override { notePause(); }
    void startPause(QTimer& timer, std::int32_t) override
    {
        notePause();
        timer.setSingleShot(true);
        timer.start(0);
    }

    std::map<int, MemoryAt> memory; // pause number -> memory, for the numbers set before the run

private:
    void notePause()
    {
        ++pauses_;
        if (memory.count(pauses_))
            memory[pauses_] = {residentBytes(), heapBytes(), processCpuMs(), platform::monotonicNowNs()};
    }

    platform::Clock& real_;
    int pauses_ = 0;
    platform::Service<platform::Clock>::Override override_;
};

// One run of `passes` through the window at the test host's pace: its excess over N x 200 ms and its
// CPU time, per pass.
void measurePasses(Station& station, int passes, const char* when)
{
    station.setPasses(passes);
    QElapsedTimer wall;
    const double cpuBefore = processCpuMs();
    wall.start();
    station.run();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    std::printf("%-28s %16.3f %14.3f\n", when, (wallMs - passes * 200.0) / passes,
                (processCpuMs() - cpuBefore) / passes);
}

// What a pass costs with the window shown once the table and the memo hold 10,000 passes, set against
// the same early in the window's life; and the memory a pass leaves behind.
void measureLongRun(TestHosts& hosts)
{
    hosts.setBehaviour({});
    Station station;
    TFormMain& form = station.form;
    form.show();
    QCoreApplication::processEvents();

    std::printf("\npasses with the window shown, delay 0, early and once the window holds 10,000 passes\n");
    std::printf("%-28s %16s %14s\n", "", "excess ms/pass", "CPU ms/pass");
    measurePasses(station, Passes, "passes 1 to 20");
    // Lists and buffers grow by doubling, so a figure over a short stretch of passes may or may not
    // hold one; the longer stretch smooths that out.
    const std::vector<std::pair<int, int>> stretches = {{100, 1000}, {1000, 9000}};
    constexpr int Filled = 10000;
    double fillSeconds = 0;
    std::map<int, MemoryAt> memory;
    {
        QuickClock quick;
        for (const auto& [from, to] : stretches)
            quick.memory[from] = quick.memory[to] = {};
        station.setPasses(Filled - Passes);
        QElapsedTimer fill;
        fill.start();
        station.run();
        fillSeconds = double(fill.nsecsElapsed()) / 1e9;
        memory = quick.memory;
    }
    measurePasses(station, Passes, "passes 10,001 to 10,020");
    std::printf("passes 21 to %d without pauses: %.1f s%s\n", Filled, fillSeconds,
                qPrintable(station.dialogsShown()));
    for (const auto& [from, to] : stretches) {
        const double passes = to - from;
        std::printf("memory a pass, pass %d to pass %d: resident set %.2f KB, heap in use %.2f KB\n", from, to,
                    (memory[to].resident - memory[from].resident) / passes / 1024,
                    (memory[to].heap - memory[from].heap) / passes / 1024);
    }
}

// A run of a million passes through the main window, shown, with a fake echo requester that answers
// at once (every tenth echo lost) and the pauses skipped: what the memo, the table and the store of
// passes keep for each pass, and whether a pass costs more at the end of the run than at its start.
void measureMillionPasses()
{
    constexpr int Million = 1'000'000;
    const std::vector<std::pair<int, int>> stretches = {{1000, 2000}, {Million - 1000, Million}};
    FakeIcmpLibrary icmp;
    FakeWinSock winsock;
    winsock.names[QString::fromLatin1(TestHosts::HostAddress)] = QStringLiteral("host.example");
    std::int64_t sends = 0;
    icmp.duringSend = [&] {
        icmp.sent.clear(); // the fake's own log of sends is not the program's
        ++sends;
        icmp.defaultOutcome = sends % 10 == 0 ? FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT)
                                              : FakeEchoOutcome::answered(std::uint32_t(sends % 40));
    };
    Station station;
    station.form.show();
    QCoreApplication::processEvents();
    station.setPasses(Million);
    std::map<int, MemoryAt> at;
    {
        QuickClock quick;
        for (const auto& [from, to] : stretches)
            quick.memory[from] = quick.memory[to] = {};
        station.run();
        at = quick.memory;
    }
    std::printf("\na run of %d passes through the window shown, fake echo requester, no pauses%s\n", Million,
                qPrintable(station.dialogsShown()));
    std::printf("%-30s %14s %14s\n", "", "CPU us/pass", "wall us/pass");
    double cpu[2] = {};
    for (std::size_t stretch = 0; stretch < stretches.size(); ++stretch) {
        const auto& [from, to] = stretches[stretch];
        const MemoryAt& start = at[from];
        const MemoryAt& end = at[to];
        cpu[stretch] = (end.cpuMs - start.cpuMs) * 1e3 / (to - from);
        std::printf("passes %7d to %7d       %14.1f %14.1f\n", from, to, cpu[stretch],
                    double(end.wallNs - start.wallNs) / 1e3 / (to - from));
    }
    std::printf("CPU a pass at the end / at the start: %.2fx\n", cpu[1] / cpu[0]);
    const MemoryAt& first = at[stretches.front().first];
    const MemoryAt& last = at[stretches.back().second];
    const double passes = stretches.back().second - stretches.front().first;
    std::printf("memory from pass %d to pass %d: resident set +%.1f MB (%.1f bytes a pass), heap in use +%.1f MB "
                "(%.1f bytes a pass)\n",
                stretches.front().first, stretches.back().second, (last.resident - first.resident) / 1048576,
                (last.resident - first.resident) / passes, (last.heap - first.heap) / 1048576,
                (last.heap - first.heap) / passes);
}

// The record of a run that has already written `passes` values: the cost of the next few writes.
void measureRecordWrites()
{
    QTemporaryDir folder;
    std::printf("\nrecord writes into a record filled by another program (its first write replaces the file,\n"
                "the run's own values after it are appended)\n");
    std::printf("%10s %12s %14s\n", "passes", "file bytes", "ms per write");
    double totalEstimateMs = 0;
    int previousPasses = 0;
    double previousMs = 0;
    for (const int passes : {1, 1000, 10000, 50000, 100000}) {
        const QString file = folder.filePath(QStringLiteral("record-%1.ecr").arg(passes));
        QByteArray contents = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=100000\r\n";
        for (int pass = 1; pass <= passes; ++pass)
            contents += "rtt" + QByteArray::number(pass) + "=" + QByteArray::number(pass % 400) + "\r\n";
        QFile prefill(file);
        prefill.open(QIODevice::WriteOnly);
        prefill.write(contents);
        prefill.close();
        // The run's first write into the file replaces it; from then on the writer knows the file.
        platform::ProfileWriter writer(file);
        writer.write(RecordSection, QStringLiteral("nb"), QStringLiteral("100000"));
        constexpr int Writes = 20;
        QElapsedTimer timer;
        timer.start();
        for (int write = 1; write <= Writes; ++write)
            writer.write(RecordSection, QStringLiteral("rtt%1").arg(passes + write), QStringLiteral("12"));
        const double msPerWrite = double(timer.nsecsElapsed()) / 1e6 / Writes;
        std::printf("%10d %12lld %14.3f\n", passes, static_cast<long long>(contents.size()), msPerWrite);
        // Were the cost to grow with the file, the trapezoid between measured points would show it.
        totalEstimateMs += (passes - previousPasses) * (msPerWrite + previousMs) / 2;
        previousPasses = passes;
        previousMs = msPerWrite;
    }
    std::printf("estimated record writing for a whole 100,000-pass run: %.0f s (%.2f ms a pass on average)\n",
                totalEstimateMs / 1000, totalEstimateMs / 100000);
}

// The graph window's read of a 100,000-pass record right after its run's last write.
void measureRecordReadAfterWrite()
{
    constexpr int RecordPasses = 100000;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("record.ecr"));
    QByteArray contents = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=" + QByteArray::number(RecordPasses) + "\r\n";
    for (int pass = 1; pass <= RecordPasses; ++pass)
        contents += "rtt" + QByteArray::number(pass) + "=" + QByteArray::number(pass % 400) + "\r\n";
    QFile prefill(file);
    prefill.open(QIODevice::WriteOnly);
    prefill.write(contents);
    prefill.close();
    platform::WritePrivateProfileString(RecordSection, QStringLiteral("octets"), QStringLiteral("56"), file);
    QElapsedTimer timer;
    timer.start();
    const RecordValues record = RecordValues::read(file);
    if (record.passes().size() != RecordPasses || record.value(QStringLiteral("octets")) != QLatin1String("56"))
        qFatal("the record did not read back whole");
    std::printf("\nreading a %d-pass record once right after its last write: %.0f ms\n", RecordPasses,
                double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    return TestHosts::main(argc, argv, [](int count, char** arguments) {
        QApplication app(count, arguments);
        // Under an X server (Xvfb: scripts/bench.sh) the window really draws, as the program's does.
        std::printf("platform %s, load average %s\n", qPrintable(QGuiApplication::platformName()),
                    qPrintable(loadAverage()));
        TestHosts hosts;
        if (hosts.available()) {
            measureRuns(hosts);
            measureSilentResolver(hosts);
            measureLongRun(hosts);
        } else
            std::printf("bench_run: runs not measured: %s\n", qPrintable(hosts.whyNot()));
        measureMillionPasses();
        measurePauses();
        measureRecordWrites();
        measureRecordReadAfterWrite();
        std::printf("load average after: %s\n", qPrintable(loadAverage()));
        return 0;
    });
}
