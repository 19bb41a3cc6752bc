/*
 * Turns a record's passes, and its outages, into semicolon-separated text for a spreadsheet and
 * writes it to a file. csvLine quotes and joins each line, and spreadsheetUtf8 encodes the
 * finished text. saveExport writes the bytes through the platform's atomic file replacement.
 * askExportFile proposes a name in the user's documents folder, taken from the record's file, and
 * leaves the choice to the platform's dialog service.
 */
#include "records/RecordExport.h"

#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Service.h"
#include "records/Outage.h"
#include "records/RecordFile.h"
#include "records/RecordStats.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString csvField(const QString& text)
{
    // A field needs quotes only if it holds the separator, a quote or a line break; any other
    // field goes out unchanged.
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled, so a"b is written as "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvMoment(const std::optional<QDateTime>& moment)
{
    // An absent moment gives an empty field.
    return moment ? moment->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QString csvLine(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

QByteArray spreadsheetUtf8(const QString& text)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray recordCsv(const RecordValues& record, std::int32_t passCount)
{
    QString text = csvLine({QStringLiteral("Passe"), QStringLiteral("RTT (ms)"), QStringLiteral("Perte"),
                            QStringLiteral("Date"), QStringLiteral("Domaine"), QStringLiteral("Adresse IP"),
                            QStringLiteral("Octets")});
    const QStringList run = {record.value(QStringLiteral("date")), record.value(QStringLiteral("domaine")),
                             record.value(QStringLiteral("ip")), record.value(QStringLiteral("octets"))};
    bool first = true;
    for (const RecordedPass& pass : record.passes()) {
        // Passes are sorted by number, so the first one past passCount ends the loop.
        if (pass.number > passCount)
            break;
        // An entry with only a microsecond value, or with a time below 0, is no pass and is
        // skipped.
        if (!pass.hasRtt && !pass.lost)
            continue;
        // A microsecond value, where the pass has one, gives a finer time than the stored
        // milliseconds text.
        const QString rtt = pass.hasFineTime() ? fineMsText(double(*pass.rttUs()) / 1000) : record.rtt(pass.number);
        QStringList fields = {QString::number(pass.number),
                              pass.lost || !pass.hasRtt ? QString() : rtt,
                              pass.lost ? QStringLiteral("perdu") : QString()};
        // The run's values go only on the first line written.
        if (first)
            fields << run;
        first = false;
        text += csvLine(fields);
    }
    // A record without any exported pass still gets one line carrying the run's values, with its
    // pass columns empty.
    if (first)
        text += csvLine(QStringList{QString(), QString(), QString()} + run);
    return spreadsheetUtf8(text);
}

QByteArray outagesCsv(const std::vector<Outage>& outages)
{
    QString text = csvLine({QStringLiteral("Début"), QStringLiteral("Fin"), QStringLiteral("Durée (s)"),
                            QStringLiteral("Passes perdues"), QStringLiteral("Première passe"),
                            QStringLiteral("Dernière passe")});
    for (const Outage& outage : outages) {
        const std::optional<std::int64_t> duration = outage.durationMs();
        // The duration has three decimals with the point turned into a comma, so 1234 ms gives
        // 1,234.
        text += csvLine({csvMoment(outage.start), csvMoment(outage.end),
                         duration ? QString::number(double(*duration) / 1000.0, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(','))
                                  : QString(),
                         QString::number(outage.passesLost()), QString::number(outage.firstPass),
                         QString::number(outage.lastPass)});
    }
    return spreadsheetUtf8(text);
}

void saveExport(const QString& path, const QByteArray& contents)
{
    // A nonzero platform error code becomes the exception, with the system's text for it.
    if (const int error = platform::replaceFileAtomically(path, contents); error != 0)
        throw Exception(QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                            .arg(QDir::toNativeSeparators(path), platform::systemErrorText(error)));
}

QString askExportFile(const QString& caption, const QString& recordFile, const QString& suffix, const QString& filter)
{
    // The name keeps the record file's name up to its last dot, then adds the suffix.
    const QString name = QFileInfo(recordFile).completeBaseName() + suffix;
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
    return platform::Service<platform::Dialogs>::current().saveFileName(caption, proposed, filter);
}
