// Writing one record value at pass 1 and at pass 100,000, one record or several at once, filling the graph window from records
// of 1,000 to 1,000,000 passes and from a hand-edited "nb" of 2147483647, and listing 10,000
// records, each record read once. Prints the times and the growth.

#include "records/RecordFile.h"
#include "records/RecordStats.h"
#include "records/RecordWriter.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "support/DialogRecorder.h"
#include "LoadAverage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QAbstractItemView>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

// Each timed piece of work runs this many times, and bestMs keeps only the fastest run.
constexpr int Repeats = 3;

// Any failure to open the file, or a short write, stops the whole bench through qFatal, so no run
// is ever timed against a partial file.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Builds a record whose nb equals passes, with rtt1 to rttN holding i % 97. For example, record(3)
// gives rtt1=1, rtt2=2 and rtt3=3, and rtt97 would be 0. Every line ends in CRLF.
QByteArray record(int passes)
{
    QByteArray lines = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=" + QByteArray::number(passes) + "\r\n";
    for (int i = 1; i <= passes; ++i)
        lines += "rtt" + QByteArray::number(i) + "=" + QByteArray::number(i % 97) + "\r\n";
    return lines + "domaine=host.example\r\nip=192.0.2.10\r\noctets=56\r\n";
}

// The best of a few runs, in milliseconds: the least disturbed by the rest of the machine.
template <class Work>
double bestMs(Work work)
{
    // Starting this high means the first run always becomes the best.
    double best = 1e300;
    for (int run = 0; run < Repeats; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The median cost of one rtt value at the start of a run (passes 1 to 1,000) and at its 100,000th
// pass (99,001 to 100,000), for `records` runs writing their records at once, value by value in turn,
// each through its own writer, as the program's runs do.
struct WriteCost {
    double atStartMs;
    double at100000Ms;
};

// All writers are made and started before any pass is written. Each gets the base moment plus
// records * 100 + record seconds: 100 for one record, 800 to 807 for eight. So no two writers
// across both calls share a moment.
WriteCost recordWriteCost(const QString& folder, int records)
{
    constexpr std::int64_t Passes = 100000;
    constexpr std::int64_t Window = 1000;
    const QDateTime moment(QDate(2003, 12, 25), QTime(14, 5, 9));
    std::vector<std::unique_ptr<RecordWriter>> writers;
    for (int record = 0; record < records; ++record) {
        writers.push_back(std::make_unique<RecordWriter>(folder, moment.addSecs(records * 100 + record)));
        writers.back()->runStarted(QStringLiteral("25/12/2003 14:05:09"), std::int32_t(Passes));
    }
    std::vector<double> atStart;
    std::vector<double> atEnd;
    // Passes form the outer loop and writers the inner one, so the writers' values interleave one
    // pass at a time. Only passes 1 to 1,000 and 99,001 to 100,000 are sampled, which gives 1,000
    // samples per writer in each window.
    for (std::int64_t pass = 1; pass <= Passes; ++pass) {
        for (const auto& writer : writers) {
            QElapsedTimer timer;
            timer.start();
            writer->passAnswered(pass, 12, 12345);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (pass <= Window)
                atStart.push_back(ms);
            else if (pass > Passes - Window)
                atEnd.push_back(ms);
        }
    }
    // nth_element reorders the vector, which is why it is taken by non-const reference. The
    // element at index size / 2 is picked; with 1,000 samples that is index 500, the upper of the
    // two middle values.
    const auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    return {median(atStart), median(atEnd)};
}

void printRecordWrites(const QString& folder)
{
    // The first pass measures one writer alone, the second eight writers in turn.
    for (const int records : {1, 8}) {
        const WriteCost cost = recordWriteCost(folder + QLatin1Char('/'), records);
        std::printf("record write, %d record(s) at once: pass 1: %7.4f ms a value, pass 100,000: %7.4f ms "
                    "(%.2f x; median; load average %s)\n",
                    records, cost.atStartMs, cost.at100000Ms, cost.at100000Ms / cost.atStartMs,
                    qPrintable(loadAverage()));
    }
    std::printf("  target: at most 2 x at 100,000 passes, under 0.1 ms\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    DialogRecorder dialogs;
    QTemporaryDir folder;
    // The trailing slash lets file names be appended directly.
    const QString LogsFolder = folder.path() + QLatin1Char('/');
    {
        // This folder is deleted at the end of the block, before the record files below are
        // created.
        QTemporaryDir writes; // apart from the records that the list window counts
        printRecordWrites(writes.path());
        // The flush makes the write figures appear before the long file setup starts.
        std::fflush(stdout);
    }

    const int sizes[] = {1000, 10000, 100000, 1000000};
    for (const int passes : sizes)
        writeFile(LogsFolder + QStringLiteral("graph-%1.rec").arg(passes), record(passes));
    // The number is zero-padded to five digits, so i = 7 gives "2003-12-25 (00007).ecr". Each of
    // these files is a 3-pass record.
    for (int i = 0; i < 10000; ++i)
        writeFile(LogsFolder + QStringLiteral("2003-12-25 (%1).ecr").arg(i, 5, 10, QLatin1Char('0')), record(3));
    // Here nb claims 2147483647 while only three rtt values follow. The row check further down
    // expects the row count to follow nb, not the values present.
    writeFile(LogsFolder + QStringLiteral("graph-huge.rec"),
              "[Passes]\r\nnb=2147483647\r\nrtt1=5\r\nrtt2=6\r\nrtt3=7\r\noctets=56\r\n");

    TFormGraph graph;
    // The graph window reads GraphFile when shown, so each timed step hides the window, sets the
    // file, then shows it again.
    FormGraph = &graph;
    double perPassAt1000 = 0;
    for (const int passes : sizes) {
        const double ms = bestMs([&] {
            graph.hide();
            GraphFile = LogsFolder + QStringLiteral("graph-%1.rec").arg(passes);
            graph.show();
        });
        if (graph.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount() != passes)
            qFatal("the graph window did not show %d rows", passes);
        // This gives microseconds per pass: 50 ms at 1,000 passes is 50 us a pass.
        const double perPass = ms * 1000 / passes;
        // The first size sets the baseline before any ratio is printed against it.
        if (passes == sizes[0])
            perPassAt1000 = perPass;
        std::printf("graph window, %6d passes: %8.1f ms  (%.2f us a pass, %.2f x the cost a pass at 1,000)\n", passes,
                    ms, perPass, perPass / perPassAt1000);
    }
    const double hugeMs = bestMs([&] {
        graph.hide();
        GraphFile = LogsFolder + QStringLiteral("graph-huge.rec");
        graph.show();
    });
    if (graph.findChild<QAbstractItemView*>(QStringLiteral("ListView"))->model()->rowCount() != INT32_MAX)
        qFatal("the graph window did not show 2147483647 rows");
    std::printf("graph window, nb 2147483647 with 3 values: %8.1f ms\n", hugeMs);
    graph.hide();

    std::printf("  target: 1,000,000 passes (%.0f MB) in at most 1000 ms\n",
                double(QFileInfo(LogsFolder + QStringLiteral("graph-1000000.rec")).size()) / 1e6);

    // The figures line alone, from a record already read.
    for (const int passes : {100000, 1000000}) {
        // The record is read outside the timed lambda, so only building the figures line is
        // measured.
        const RecordValues largest = RecordValues::read(LogsFolder + QStringLiteral("graph-%1.rec").arg(passes));
        QString figures;
        const double figuresMs = bestMs([&] { figures = RecordStats::of(largest, passes).line(); });
        // The expected prefix uses non-breaking spaces around the colon, followed by the pass
        // count.
        if (!figures.startsWith(QStringLiteral("Envoyés\u00a0:\u00a0%1").arg(passes)))
            qFatal("unexpected figures: %s", qPrintable(figures));
        std::printf("figures line, %7d passes: %8.1f ms\n", passes, figuresMs);
    }
    std::printf("  target: at most 100 ms at 1,000,000 passes\n");

    // The folder also holds five .rec files, yet the check below expects exactly 10,000 entries.
    TFormList list(LogsFolder);
    FormList = &list;
    // Hiding before each show makes every repeat list the folder afresh.
    const double listMs = bestMs([&] {
        list.hide();
        list.show();
    });
    if (list.findChild<QListWidget*>(QStringLiteral("ListBoxLog"))->count() != 10000)
        qFatal("the list window did not list 10,000 records");
    std::printf("list window, 10000 records: %8.1f ms  (%.1f us a record)\n", listMs, listMs * 1000 / 10000);
    // Any dialog recorded at any point during the bench makes it fail.
    if (!dialogs.shown.isEmpty())
        qFatal("unexpected message: %s", qPrintable(dialogs.shown.first()));
    return 0;
}
