// Loading a host history of 100,000 items into the shown main window's host box, through the window's
// own LoadHostList, as every showing of the window does, until the window has handled the change.
// Two histories: plain ASCII names and addresses, and one where every tenth name has an accented letter
// (Windows-1252). Prints the best and the median time of each: the best is the code's own cost, the
// median what a busy machine makes of it.

#include "app/UnitMain.h"
#include "support/DialogRecorder.h"
#include "support/ProgramFileOverride.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Items = 100000;
constexpr int Repeats = 5;

// Item i of a history, in Windows-1252.
QByteArray host(int i, bool accented)
{
    if (i % 3 == 0)
        return "192.0.2." + QByteArray::number(i % 256);
    if (accented && i % 10 == 1)
        return "h\xF4te" + QByteArray::number(i) + ".r\xE9seau.example"; // hôte, réseau
    return "host" + QByteArray::number(i) + ".example.net";
}

QByteArray hostList(bool accented)
{
    QByteArray lines;
    for (int i = 0; i < Items; ++i)
        lines += host(i, accented) + "\r\n";
    return lines;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct Times {
    double bestMs;
    double medianMs;
};

Times measure(TFormMain& form, bool accented)
{
    writeFile(form.Paths().ProgramFolder + QStringLiteral("host.dat"), hostList(accented));
    std::vector<double> times;
    for (int run = 0; run < Repeats; ++run) {
        QElapsedTimer timer;
        timer.start();
        form.LoadHostList();
        // What the box leaves for later (layout, repaint) is part of what the user waits for.
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // The accented letters are the same in Latin-1 and Windows-1252.
    const auto* hostEdit = form.findChild<QComboBox*>(QStringLiteral("HostEdit"));
    for (const int i : {1, Items - 1})
        if (hostEdit->itemText(i) != QString::fromLatin1(host(i, accented)))
            qFatal("item %d of the host box is \"%s\" (%d items)", i, qPrintable(hostEdit->itemText(i)),
                   hostEdit->count());
    if (hostEdit->count() != Items)
        qFatal("the host box holds %d items, not %d", hostEdit->count(), Items);
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir folder;
    QApplication application(argc, argv);
    DialogRecorder dialogs;
    // This program carries the version record as the built program does; a copy of it stands for the
    // program file, so that the window's folder is ours.
    const QString program = folder.filePath(QStringLiteral("echomir"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
        qFatal("cannot copy %s", qPrintable(QCoreApplication::applicationFilePath()));
    ProgramFileOverride running(program);
    TFormMain form(programPaths());
    writeFile(form.Paths().ProgramFolder + QStringLiteral("host.dat"), {});
    form.show();
    QCoreApplication::processEvents();
    if (!dialogs.shown.isEmpty())
        qFatal("the main window reported: %s", qPrintable(dialogs.shown.join(QLatin1Char('\n'))));

    std::printf("Host history of %d items into the host box (LoadHostList), %d loads:\n", Items, Repeats);
    std::printf("  %-32s %10s %10s\n", "", "best", "median");
    for (const bool accented : {false, true}) {
        const char* label = accented ? "every tenth name with accents" : "ASCII names and addresses";
        const Times times = measure(form, accented);
        std::printf("  %-32s %7.1f ms %7.1f ms\n", label, times.bestMs, times.medianMs);
    }
    std::printf("  target: under 100 ms\n");
    return 0;
}
