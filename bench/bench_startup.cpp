// Start-up of the program against a minimal Qt Widgets window, and the loading of a long host history.
//
// Each start is a fresh process (this program run again in one of three modes), timed from its launch
// to its window being exposed on the screen; the child reports its own peak resident memory. Two
// baselines: an empty window, and the same window showing one line of text (which brings in the
// font database, as every real window does).
#include "app/UnitMain.h"
#include "desktop/UnitAbout.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "settings/UnitPref.h"
#include "support/DialogRecorder.h"
#include "support/ProgramFileOverride.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int Starts = 15;

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The child: brings up one kind of window as the program's start-up does, then says it is shown.
int showWindow(int argc, char* argv[], const QByteArray& mode, const QString& program)
{
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window;
    if (mode == "echomir") {
        DialogRecorder dialogs;
        ProgramFileOverride running(program);
        QApplication::setApplicationName(QStringLiteral("EchoMir"));
        InstallQtFrench();
        auto main = std::make_unique<TFormMain>();
        TFormAbout about;
        FormAbout = &about;
        TFormGraph graph;
        FormGraph = &graph;
        TFormList list;
        FormList = &list;
        TFormPref pref;
        FormPref = &pref;
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            return 1;
        std::printf("shown %ld %d\n", peakKilobytes(), int(dialogs.shown.size()));
        return 0;
    }
    QWidget minimal;
    minimal.resize(569, 411);
    if (mode == "label")
        new QLabel(QStringLiteral("Echomir"), &minimal);
    minimal.show();
    if (!QTest::qWaitForWindowExposed(&minimal))
        return 1;
    std::printf("shown %ld 0\n", peakKilobytes());
    return 0;
}

struct Start {
    double ms;
    long peakKb;
};

Start startOnce(const QString& self, const QString& mode, const QString& program)
{
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(self, {mode, program});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        qFatal("%s start failed: %s", qPrintable(mode), child.readAllStandardError().constData());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.value(0) != "shown" || words.value(2) != "0")
        qFatal("%s did not come up cleanly", qPrintable(mode));
    return {ms, words.value(1).toLong()};
}

template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchStartup(const QString& self, const QString& program)
{
    const char* modes[] = {"minimal", "label", "echomir"};
    std::vector<double> ms[3];
    std::vector<long> kb[3];
    for (int start = 0; start < Starts; ++start) {
        for (int mode = 0; mode < 3; ++mode) {
            const Start one = startOnce(self, QString::fromLatin1(modes[mode]), program);
            ms[mode].push_back(one.ms);
            kb[mode].push_back(one.peakKb);
        }
    }
    const double echomirMs = median(ms[2]);
    const double echomirMb = double(median(kb[2])) / 1024.0;
    std::printf("start-up to window shown, median of %d starts (target: at most 1.5 times the baseline, "
                "at most 30 MB more peak memory)\n",
                Starts);
    std::printf("  Echomir (five windows):   %6.1f ms  %5.1f MB\n", echomirMs, echomirMb);
    const char* baselines[] = {"empty Qt window:        ", "Qt window with a label: "};
    for (int mode = 0; mode < 2; ++mode) {
        const double baseMb = double(median(kb[mode])) / 1024.0;
        std::printf("  %s %6.1f ms  %5.1f MB   Echomir: ratio %.2f, %+.1f MB\n", baselines[mode],
                    median(ms[mode]), baseMb, echomirMs / median(ms[mode]), echomirMb - baseMb);
    }
}

void benchHostList(int argc, char* argv[], const QString& program)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    DialogRecorder dialogs;
    ProgramFileOverride running(program);
    TFormMain window;
    QByteArray bytes;
    for (int item = 0; item < 100000; ++item)
        bytes += "host-" + QByteArray::number(item) + ".example\r\n";
    writeFile(ProgramFolder + "host.dat", bytes);
    std::vector<double> ms;
    for (int load = 0; load < 9; ++load) {
        QElapsedTimer clock;
        clock.start();
        window.LoadHostList();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("host.dat of 100,000 items loaded into the host box: median %.1f ms over %zu loads "
                "(target under 100 ms)\n",
                median(ms), ms.size());
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3)
        return showWindow(argc, argv, QByteArray(argv[1]), QString::fromLocal8Bit(argv[2]));

    // The program as installed: the built executable in a folder of its own, with a host history.
    QTemporaryDir folder;
    const QString program = folder.filePath("echomir");
    if (!QFile::copy(qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + "/echomir", program))
        qFatal("the built program is missing: set ECHOMIR_PROGRAM_DIR");
    writeFile(folder.filePath("host.dat"), "192.0.2.1\r\nhost.example\r\n");

    benchStartup(QString::fromLocal8Bit(argv[0]), program);
    benchHostList(argc, argv, program);
    return 0;
}
