/*
 * Turns each event of a run into key writes on one record file, all going through write().
 * runStarted or continuousRunStarted makes the file, under the first run number whose name is
 * free, so one of them must come before any other event. From then until the writer is destroyed,
 * the path is listed in RecordsInProgress. The date and every value passed to writeHeader are kept
 * in header_, so that write() can put them back into a file it finds changed before writing the
 * value at hand.
 */
#include "records/RecordWriter.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "records/Outage.h"
#include "records/RecordFile.h"
#include "records/RecordsInProgress.h"

#include <cerrno>

RecordWriter::RecordWriter(const QString& logsFolder, const QDateTime& moment)
    : logsFolder_(logsFolder), moment_(moment)
{
}

RecordWriter::~RecordWriter()
{
    // Only a writer whose file was made ever added its path, so one that never started a run has
    // nothing to take out.
    if (!file_.fileName().isEmpty())
        RecordsInProgress::remove(file_.fileName());
}

void RecordWriter::runStarted(const QString& dateText, std::int32_t passes)
{
    create(dateText);
    writeHeader(QStringLiteral("nb"), QString::number(passes));
}

void RecordWriter::continuousRunStarted(const QString& dateText, const QString& reverseName, const QString& address,
                                        std::int32_t size)
{
    create(dateText);
    writeHeader(QStringLiteral("continu"), QStringLiteral("1"));
    writeHeader(QStringLiteral("domaine"), reverseName);
    writeHeader(QStringLiteral("ip"), address);
    writeHeader(QStringLiteral("octets"), QString::number(size));
}

void RecordWriter::passAnswered(std::int64_t pass, std::uint32_t rttMs, std::int64_t rttUs)
{
    // Both pass events write the rtt key first, so "us" + i or "status" + i always follows "rtt" +
    // i in the record.
    writeRtt(pass, rttMs);
    if (rttUs >= 0)
        write(QStringLiteral("us") + QString::number(pass), QString::number(rttUs));
}

void RecordWriter::passLost(std::int64_t pass, std::uint32_t rttMs, std::uint32_t status)
{
    writeRtt(pass, rttMs);
    write(QStringLiteral("status") + QString::number(pass), QString::number(status));
}

void RecordWriter::runStopped(std::int64_t passesMade, const QString& reverseName, const QString& address,
                              std::int32_t size)
{
    write(QStringLiteral("faites"), QString::number(passesMade));
    // Written before runFinished, so that "faites" comes before "domaine".
    runFinished(reverseName, address, size);
}

void RecordWriter::continuousRunStopped(std::int64_t passesMade)
{
    // Only the pass count is written here, because continuousRunStarted already wrote the host
    // values.
    write(QStringLiteral("nb"), QString::number(passesMade));
}

void RecordWriter::outageStarted(std::int64_t firstPass, const QDateTime& at)
{
    write(outageStartKey(firstPass), outageTimeText(at));
}

void RecordWriter::outageEnded(std::int64_t firstPass, const QDateTime& at)
{
    write(outageEndKey(firstPass), outageTimeText(at));
}

void RecordWriter::runFinished(const QString& reverseName, const QString& address, std::int32_t size)
{
    write(QStringLiteral("domaine"), reverseName);
    write(QStringLiteral("ip"), address);
    write(QStringLiteral("octets"), QString::number(size));
}

namespace {

// The last record name this thread took: the records of a watch's hosts, made within one second, each
// start looking past it rather than trying every name taken before theirs.
struct TakenName {
    QString folder;
    qint64 second = 0;
    int run = 0;
};
thread_local TakenName lastTaken;

} // namespace

// Two runs that build their names within one second, in this program or another, each get a file of
// their own: the file is made with its first value only where no file of that name is.
void RecordWriter::create(const QString& dateText)
{
    const qint64 second = moment_.toSecsSinceEpoch();
    // Example: a record in the same folder and second as one this thread named with run 2 starts
    // trying at run 3. A new second or a different folder starts at 1.
    const bool sameSecond = lastTaken.folder == logsFolder_ && lastTaken.second == second;
    for (int run = sameSecond ? lastTaken.run + 1 : 1;; ++run) {
        platform::ProfileWriter file(logsFolder_ + RecordFileName(moment_, run));
        // The create fails with EEXIST where a file of that name already exists, whether this
        // program or another made it, and the loop then tries the next run number.
        const int error = file.create(RecordSection, QStringLiteral("date"), dateText);
        if (error == EEXIST)
            continue;
        if (error != 0)
            throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(file.fileName()));
        // The writer takes the file, lastTaken moves and the path is listed only once the file
        // exists, so a failed create throws and leaves all three as they were.
        file_ = std::move(file);
        lastTaken = {logsFolder_, second, run};
        RecordsInProgress::add(file_.fileName());
        // The date goes through create rather than writeHeader, yet it belongs to the header that
        // a remade file starts with.
        header_.emplace_back(QStringLiteral("date"), dateText);
        return;
    }
}

void RecordWriter::writeHeader(const QString& key, const QString& value)
{
    write(key, value);
    header_.emplace_back(key, value);
}

void RecordWriter::writeRtt(std::int64_t pass, std::uint32_t rttMs)
{
    write(QStringLiteral("rtt") + QString::number(pass), QString::number(rttMs));
}

void RecordWriter::write(const QString& key, const QString& value)
{
    int error = file_.write(RecordSection, key, value);
    // The file was found gone or replaced. The header values are written again in order, and the
    // value at hand is written only if they all went in. The first error stops the replay and is
    // reported below.
    if (error == platform::ProfileWriter::FileChanged) {
        for (const auto& [headerKey, headerValue] : header_) {
            if ((error = file_.write(RecordSection, headerKey, headerValue)) != 0)
                break;
        }
        if (error == 0)
            error = file_.write(RecordSection, key, value);
    }
    if (error != 0)
        throw Exception(QStringLiteral("Impossible d'écrire dans %1. %2")
                            .arg(file_.fileName(), platform::systemErrorText(error)));
}
