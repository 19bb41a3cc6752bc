/*
 * Writes a TraceRecord as an indented JSON document and reads one back, checking every value.
 * Writing goes through hopObject and changeObject. Reading goes through traceOf, which checks the
 * format name and version and then hands each object to a Fields reader; that reader throws
 * Unreadable naming the place of the first bad value. traceFromJson turns Unreadable into an
 * Exception naming the file, and saveTrace and readTrace add the file writing and reading. The
 * Figures table serves both directions, so a hop's figures are written and read under the same
 * keys.
 */
#include "monitor/TraceRecord.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "records/RecordExport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <optional>

namespace {

const QString Format = QStringLiteral("echomir-trace");
// traceOf refuses files whose version differs from this one.
constexpr int Version = 1;
// Within the 255 bytes of a file name, with the date and the words around the host.
constexpr int HostInNameLimit = 200;

// The figures of a hop, by their key in the file.
struct FigureKey {
    const char* key;
    std::optional<double> RecordStats::*figure;
};
// A figure added here is written at once and also required when reading, since each key must be
// present even if null.
const FigureKey Figures[] = {
    {"lossPercent", &RecordStats::lossPercent}, {"minMs", &RecordStats::minMs},
    {"meanMs", &RecordStats::meanMs},           {"medianMs", &RecordStats::medianMs},
    {"p95Ms", &RecordStats::p95Ms},             {"maxMs", &RecordStats::maxMs},
    {"stdDevMs", &RecordStats::stdDevMs},       {"jitterMs", &RecordStats::jitterMs},
};

QString timeText(const QDateTime& moment)
{
    // Times are written in UTC with milliseconds, so the moment is kept whatever the local time
    // zone.
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue optionalNumber(const std::optional<double>& value)
{
    // An absent figure is written as JSON null, which Fields::optionalNumber reads back as no
    // value.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject hopObject(const HopRow& hop)
{
    QJsonArray responders;
    for (const Responder& responder : hop.responders)
        responders.append(QJsonObject{{"address", responder.address}, {"answers", qint64(responder.answers)}});
    QJsonObject object{
        {"ttl", hop.ttl},
        {"destination", hop.destination},
        {"responders", responders},
        {"sent", qint64(hop.figures.sent)},
        {"received", qint64(hop.figures.received)},
        {"latestRttUs", hop.latestRttUs ? QJsonValue(qint64(*hop.latestRttUs)) : QJsonValue(QJsonValue::Null)},
        {"directSent", qint64(hop.directSent)},
        {"directReceived", qint64(hop.directReceived)},
    };
    for (const FigureKey& figure : Figures)
        object.insert(QLatin1String(figure.key), optionalNumber(hop.figures.*figure.figure));
    return object;
}

QJsonObject changeObject(const RouteChange& change)
{
    return QJsonObject{
        {"at", timeText(change.at)},
        {"round", qint64(change.round)},
        {"hop", change.hop},
        {"oldAddresses", QJsonArray::fromStringList(change.oldAddresses)},
        {"newAddresses", QJsonArray::fromStringList(change.newAddresses)},
    };
}

// What makes a file no trace: the reason, in words for the user.
struct Unreadable {
    QString reason;
};

// Reads the values of one JSON object, naming a missing or wrong one by where it is in the file:
// "hops[2].sent".
class Fields {
public:
    // where is the path of this object and is empty for the document's root; a non-object throws
    // here, so every reader below can rely on an object.
    Fields(const QJsonValue& value, QString where) : where_(std::move(where))
    {
        if (!value.isObject())
            throw Unreadable{QStringLiteral("la valeur « %1 » n'est pas un objet").arg(where_)};
        object_ = value.toObject();
    }

    // Every typed reader goes through here, so a missing key throws before any type check and is
    // reported apart from a wrong value.
    QJsonValue value(const char* key) const
    {
        if (!object_.contains(QLatin1String(key)))
            throw Unreadable{QStringLiteral("la valeur « %1 » manque").arg(name(key))};
        return object_.value(QLatin1String(key));
    }

    QString text(const char* key) const
    {
        const QJsonValue found = value(key);
        if (!found.isString())
            throw wrong(key);
        return found.toString();
    }

    std::int64_t whole(const char* key, std::int64_t least = 0) const
    {
        const QJsonValue found = value(key);
        // Whole numbers a double holds exactly.
        constexpr double Largest = 9007199254740992.0;
        const double number = found.toDouble();
        // QJsonValue stores every JSON number as a double. 3.5 fails the floor test, -1 fails when
        // least is 0, and any value above 2^53 fails the upper bound.
        if (!found.isDouble() || number != std::floor(number) || number < double(least) || number > Largest)
            throw wrong(key);
        return std::int64_t(number);
    }

    std::optional<double> optionalNumber(const char* key) const
    {
        const QJsonValue found = value(key);
        // Null means no value; any other non-number throws.
        if (found.isNull())
            return std::nullopt;
        if (!found.isDouble())
            throw wrong(key);
        return found.toDouble();
    }

    bool flag(const char* key) const
    {
        const QJsonValue found = value(key);
        if (!found.isBool())
            throw wrong(key);
        return found.toBool();
    }

    QDateTime moment(const char* key) const
    {
        // The text is read first, so a non-string throws before any parsing, and an unparsable
        // date is reported the same way.
        const QDateTime found = QDateTime::fromString(text(key), Qt::ISODateWithMs);
        if (!found.isValid())
            throw wrong(key);
        return found;
    }

    QJsonArray array(const char* key) const
    {
        const QJsonValue found = value(key);
        if (!found.isArray())
            throw wrong(key);
        return found.toArray();
    }

    QStringList texts(const char* key) const
    {
        QStringList found;
        for (const QJsonValue& item : array(key)) {
            // A single non-string item makes the whole key wrong.
            if (!item.isString())
                throw wrong(key);
            found << item.toString();
        }
        return found;
    }

    QString name(const char* key) const
    {
        // "sent" at the root gives "sent", and within "hops[2]" it gives "hops[2].sent".
        return where_.isEmpty() ? QString::fromLatin1(key) : where_ + QLatin1Char('.') + QLatin1String(key);
    }

private:
    Unreadable wrong(const char* key) const
    {
        return Unreadable{QStringLiteral("la valeur « %1 » n'est pas valable").arg(name(key))};
    }

    QJsonObject object_;
    QString where_;
};

QString item(const QString& where, qsizetype index)
{
    // "hops" and 2 give "hops[2]", which becomes the where of that element and the prefix of its
    // keys.
    return QStringLiteral("%1[%2]").arg(where).arg(index);
}

HopRow hopOf(const Fields& fields)
{
    HopRow hop;
    // The TTL must be at least 1, while the responder answers and the sent and received counts
    // only need to be 0 or more.
    hop.ttl = int(fields.whole("ttl", 1));
    hop.destination = fields.flag("destination");
    const QJsonArray responders = fields.array("responders");
    for (qsizetype i = 0; i < responders.size(); ++i) {
        const Fields responder(responders[i], item(fields.name("responders"), i));
        hop.responders.push_back({responder.text("address"), responder.whole("answers")});
    }
    hop.figures.sent = fields.whole("sent");
    hop.figures.received = fields.whole("received");
    // Received above sent is refused, e.g. sent 10 with received 11.
    if (hop.figures.received > hop.figures.sent)
        throw Unreadable{QStringLiteral("la valeur « %1 » dépasse celle des envoyés").arg(fields.name("received"))};
    // Null is checked first because whole would reject it.
    if (!fields.value("latestRttUs").isNull())
        hop.latestRttUs = fields.whole("latestRttUs");
    hop.directSent = fields.whole("directSent");
    hop.directReceived = fields.whole("directReceived");
    if (hop.directReceived > hop.directSent)
        throw Unreadable{QStringLiteral("la valeur « %1 » dépasse celle des envoyés").arg(fields.name("directReceived"))};
    // Every figure key must be present, even if null; a missing one throws from value.
    for (const FigureKey& figure : Figures)
        hop.figures.*figure.figure = fields.optionalNumber(figure.key);
    return hop;
}

RouteChange changeOf(const Fields& fields)
{
    // All five keys must be present; the hop must be at least 1 and the round 0 or more.
    return {fields.moment("at"), fields.whole("round"), int(fields.whole("hop", 1)), fields.texts("oldAddresses"),
            fields.texts("newAddresses")};
}

TraceRecord traceOf(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The byte offset where parsing stopped is shown to the user.
    if (error.error != QJsonParseError::NoError)
        throw Unreadable{QStringLiteral("ce n'est pas du JSON valable (à l'octet %1)").arg(error.offset)};
    // A missing or different format key is refused before any field is read, so an unrelated JSON
    // file is reported as no trace rather than by a missing value.
    if (!document.isObject() || document.object().value(QLatin1String("format")) != QJsonValue(Format))
        throw Unreadable{QStringLiteral("ce n'est pas un itinéraire d'Echomir")};
    const Fields fields(document.object(), QString());
    // The version is checked before the other fields, so a file of another version is reported by
    // its version and not by a field that changed.
    if (const std::int64_t version = fields.whole("version"); version != Version)
        throw Unreadable{QStringLiteral("sa version %1 n'est pas connue de ce programme").arg(version)};

    TraceRecord trace;
    trace.host = fields.text("host");
    trace.started = fields.moment("started");
    trace.rounds = fields.whole("rounds");
    const QJsonArray hops = fields.array("hops");
    for (qsizetype i = 0; i < hops.size(); ++i)
        trace.hops.push_back(hopOf(Fields(hops[i], item(QStringLiteral("hops"), i))));
    const QJsonArray changes = fields.array("routeChanges");
    for (qsizetype i = 0; i < changes.size(); ++i)
        trace.routeChanges.push_back(changeOf(Fields(changes[i], item(QStringLiteral("routeChanges"), i))));
    return trace;
}

} // namespace

QString traceFileName(const QDateTime& started, const QString& host)
{
    // The cut at 200 characters comes before the replacement; the date uses started's own fields
    // without conversion to UTC.
    QString name = host.left(HostInNameLimit);
    for (QChar& character : name)
        if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character.category() == QChar::Other_Control)
            character = QLatin1Char('_');
    // Commas stand in for colons in the time, e.g. 12:00:05 becomes (12,00,05).
    return started.toString(QStringLiteral("yyyy-MM-dd (hh,mm,ss)")) + QStringLiteral(" itinéraire ") + name
        + QStringLiteral(".json");
}

QByteArray traceJson(const TraceRecord& trace)
{
    QJsonArray hops;
    for (const HopRow& hop : trace.hops)
        hops.append(hopObject(hop));
    QJsonArray changes;
    for (const RouteChange& change : trace.routeChanges)
        changes.append(changeObject(change));
    const QJsonObject document{
        {"format", Format},
        {"version", Version},
        {"host", trace.host},
        {"started", timeText(trace.started)},
        {"rounds", qint64(trace.rounds)},
        {"hops", hops},
        {"routeChanges", changes},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

TraceRecord traceFromJson(const QByteArray& json, const QString& path)
{
    try {
        // Unreadable never leaves this file: each one is caught here and rewrapped with the path
        // in native separators.
        return traceOf(json);
    } catch (const Unreadable& unreadable) {
        throw Exception(QStringLiteral("Le fichier \"%1\" n'est pas un itinéraire lisible : %2")
                            .arg(QDir::toNativeSeparators(path), unreadable.reason));
    }
}

QString saveTrace(const QString& folder, const TraceRecord& trace)
{
    const QString path = QDir(folder).filePath(traceFileName(trace.started, trace.host));
    saveExport(path, traceJson(trace));
    return path;
}

TraceRecord readTrace(const QString& path)
{
    QByteArray json;
    // Any nonzero error aborts with the system's text for it; a file that reads but does not parse
    // fails in traceFromJson instead.
    if (const int error = platform::readWholeFile(path, json); error != 0)
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2")
                            .arg(QDir::toNativeSeparators(path), platform::systemErrorText(error)));
    return traceFromJson(json, path);
}
