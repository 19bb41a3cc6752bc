/*
 * Tests the trace file format. traceFileName builds a name from the start time and host; saveTrace
 * writes a TraceRecord as JSON under that name into a folder and returns the path; readTrace
 * parses the file back or throws an Exception whose French message names the file and the reason;
 * traceJson and traceFromJson do the same conversion without a file. The bad-file cases start from
 * the JSON of a valid simulated trace and change or remove one value along a slash-separated path,
 * so each reason can be matched exactly. The CSV exports are checked byte for byte against a
 * hand-built trace of four hops.
 */
#include "PathModel.h"
#include "monitor/TraceExport.h"
#include "monitor/TraceRecord.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

// A trace kept as a JSON file and read back, and its CSV exports.
class TestTraceRecord : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void savedAndReadBack();
    void badFiles_data();
    void badFiles();
    void filesThatCannotBeOpenedOrWritten();
    void csvExports();
};

namespace {

// A trace through a path of 5 hops, whose hop 3 is shared by two paths, whose hop 2 moves at round 30
// and limits its answers, with the destination losing some.
TraceRecord simulatedTrace()
{
    // Hop 3 has one IPv4 and one IPv6 responder, so both address forms go through the file.
    PathModel model = PathModel::plain(5);
    model.hops[2].addresses = QStringList{"192.0.2.31", "2001:db8::31"};
    model.hops[1].limited = 0.3;
    model.hops[4].linkLoss = 0.05;
    model.changedHop = 2;
    model.changeRound = 30;
    model.changedAddresses = QStringList{"192.0.2.22"};
    HopTable table;
    // Seed 7 is fixed, so every call gives the same trace. Over 60 rounds, a hop that answers
    // every round has 60 probes sent, which the received = 61 row depends on.
    PathSimulation(model, 7).run(table, 60);
    // The start time carries 250 ms, which the file name leaves out.
    return {QStringLiteral("example.org"), QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 250)), table.rounds(),
            table.rows(), table.routeChanges()};
}

// The full message readTrace is expected to throw, with the path and then the reason.
QString unreadable(const QString& path, const QString& reason)
{
    return QStringLiteral("Le fichier \"%1\" n'est pas un itinéraire lisible : %2").arg(path, reason);
}

// The JSON value with the value at path ("hops/0/sent") replaced, or removed when there is none.
QJsonValue replaced(const QJsonValue& value, QStringList path, const std::optional<QJsonValue>& replacement)
{
    // The list is taken by value, so consuming its steps leaves the caller's copy as it was.
    const QString step = path.takeFirst();
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        // toArray returns a copy, so each level is rebuilt and assigned back on the way out of the
        // recursion. An array step is always a replacement, never a removal.
        array[step.toInt()] = path.isEmpty() ? *replacement : replaced(array[step.toInt()], path, replacement);
        return array;
    }
    QJsonObject object = value.toObject();
    // Removal happens only at the last step, and only for object keys.
    if (path.isEmpty() && !replacement)
        object.remove(step);
    else
        object[step] = path.isEmpty() ? *replacement : replaced(object[step], path, replacement);
    return object;
}

} // namespace

void TestTraceRecord::fileNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");

    // The name joins the start date, the time with commas in place of colons, and the host, then
    // .json.
    QTest::newRow("a name") << "example.org" << "2026-03-01 (09,05,07) itinéraire example.org.json";
    // The colons of an IPv6 host are kept as they are.
    QTest::newRow("an IPv6 address") << "2001:db8::1" << "2026-03-01 (09,05,07) itinéraire 2001:db8::1.json";
    // Slashes and backslashes become underscores, so the host cannot name a folder.
    QTest::newRow("no folder out of the host") << "../a/b\\c" << "2026-03-01 (09,05,07) itinéraire .._a_b_c.json";
    QTest::newRow("control characters") << "a\tb\nc" << "2026-03-01 (09,05,07) itinéraire a_b_c.json";
    // A 300-character host is cut to 200 characters in the name.
    QTest::newRow("a host too long for a file name")
        << QString(300, QLatin1Char('h')) << "2026-03-01 (09,05,07) itinéraire " + QString(200, QLatin1Char('h')) + ".json";
}

void TestTraceRecord::fileNames()
{
    QFETCH(QString, host);
    // The milliseconds of the start time do not appear in the name.
    QTEST(traceFileName(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 250)), host), "name");
}

void TestTraceRecord::savedAndReadBack()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TraceRecord trace = simulatedTrace();
    QCOMPARE(trace.routeChanges.size(), 1u);
    QCOMPARE(trace.hops[2].responders.size(), 2u);

    const QString path = saveTrace(folder.path(), trace);
    // The path is the folder joined with the name traceFileName gives.
    QCOMPARE(path, folder.filePath("2026-03-01 (09,05,07) itinéraire example.org.json"));
    // Compared as a whole record: every hop, responder, figure and route change must come back
    // equal.
    QCOMPARE(readTrace(path), trace);

    // Saved again as the trace goes on: the one file, replaced.
    trace.rounds += 1;
    trace.hops.pop_back();
    trace.routeChanges.clear();
    QCOMPARE(saveTrace(folder.path(), trace), path);
    QCOMPARE(readTrace(path), trace);
    // Hidden files are listed too, so a temporary file left behind by the save would also fail the
    // test.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    // Figures that no short decimal writes, and a trace with nothing in it yet.
    TraceRecord odd;
    odd.host = QStringLiteral("hôte « été »");
    // The last millisecond of a day: the equality below needs the start's milliseconds to survive
    // the JSON.
    odd.started = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    HopRow hop;
    hop.ttl = 1;
    hop.figures.sent = 3;
    hop.figures.received = 3;
    // Neither 10/3 nor 0.1 + 0.2 has a short decimal form, so the exact doubles must be written
    // and read back bit for bit.
    hop.figures.meanMs = 10.0 / 3.0;
    hop.figures.stdDevMs = 0.1 + 0.2;
    hop.figures.lossPercent = 0.0;
    odd.hops.push_back(hop);
    QCOMPARE(traceFromJson(traceJson(odd), path), odd);
    // A trace with no rounds, hops or route changes must convert both ways too.
    QCOMPARE(traceFromJson(traceJson(TraceRecord{odd.host, odd.started, 0, {}, {}}), path),
             (TraceRecord{odd.host, odd.started, 0, {}, {}}));
}

void TestTraceRecord::badFiles_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: a valid trace with the change below
    QTest::addColumn<QString>("at");          // where the valid trace is changed
    QTest::addColumn<QString>("value");       // the JSON value put there, empty to remove it
    QTest::addColumn<QString>("reason");

    // A single space rather than nothing, because empty contents select the valid trace; the error
    // is reported at byte 1.
    QTest::newRow("an empty file") << QByteArray(" ") << "" << "" << "ce n'est pas du JSON valable (à l'octet 1)";
    // The cut text is 28 bytes long, and the error is placed at its end.
    QTest::newRow("cut short") << QByteArray("{\"format\": \"echomir-trace\", ") << "" << ""
                               << "ce n'est pas du JSON valable (à l'octet 28)";
    // Valid JSON, but an array where the trace is an object.
    QTest::newRow("another JSON document") << QByteArray("[1, 2]") << "" << "" << "ce n'est pas un itinéraire d'Echomir";
    // From here on, contents are empty and the valid trace is changed at the given place.
    QTest::newRow("another kind of file") << QByteArray() << "format" << "\"other\"" << "ce n'est pas un itinéraire d'Echomir";
    QTest::newRow("a later version") << QByteArray() << "version" << "2" << "sa version 2 n'est pas connue de ce programme";
    // An empty value removes the key instead of replacing it.
    QTest::newRow("no hops") << QByteArray() << "hops" << "" << "la valeur « hops » manque";
    // A number written as text is refused, as are the fraction and the negative count in the next
    // rows.
    QTest::newRow("a count in words") << QByteArray() << "hops/1/sent" << "\"60\""
                                      << "la valeur « hops[1].sent » n'est pas valable";
    QTest::newRow("a count with a fraction") << QByteArray() << "hops/1/sent" << "1.5"
                                             << "la valeur « hops[1].sent » n'est pas valable";
    QTest::newRow("a negative count") << QByteArray() << "hops/0/directSent" << "-1"
                                      << "la valeur « hops[0].directSent » n'est pas valable";
    // Sent is 60 for this hop, so 61 answers are more than were sent.
    QTest::newRow("more answers than probes") << QByteArray() << "hops/0/received" << "61"
                                              << "la valeur « hops[0].received » dépasse celle des envoyés";
    QTest::newRow("a hop at TTL 0") << QByteArray() << "hops/0/ttl" << "0" << "la valeur « hops[0].ttl » n'est pas valable";
    QTest::newRow("a figure in words") << QByteArray() << "hops/0/meanMs" << "\"1,5\""
                                       << "la valeur « hops[0].meanMs » n'est pas valable";
    // Hop index 2 has two responders, so index 1 exists and can be replaced.
    QTest::newRow("a responder that is no object") << QByteArray() << "hops/2/responders/1" << "3"
                                                   << "la valeur « hops[2].responders[1] » n'est pas un objet";
    QTest::newRow("a responder without address") << QByteArray() << "hops/2/responders/0/address" << ""
                                                 << "la valeur « hops[2].responders[0].address » manque";
    QTest::newRow("a route change at no time") << QByteArray() << "routeChanges/0/at" << "\"hier\""
                                               << "la valeur « routeChanges[0].at » n'est pas valable";
    QTest::newRow("an address that is no text") << QByteArray() << "routeChanges/0/newAddresses" << "[1]"
                                                 << "la valeur « routeChanges[0].newAddresses » n'est pas valable";
    // The reason puts the indexes in brackets and joins the steps with dots, unlike the slash path
    // used to make the change.
    QTest::newRow("a start that is no text") << QByteArray() << "started" << "null"
                                             << "la valeur « started » n'est pas valable";
}

void TestTraceRecord::badFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, at);
    QFETCH(QString, value);
    if (contents.isEmpty()) {
        // The root object of a valid trace, to be changed in one place.
        const QJsonValue root = QJsonDocument::fromJson(traceJson(simulatedTrace())).object();
        const std::optional<QJsonValue> replacement =
            value.isEmpty() ? std::nullopt
                            : std::optional<QJsonValue>(QJsonDocument::fromJson("[" + value.toUtf8() + "]").array()[0]);
        contents = QJsonDocument(replaced(root, at.split(QLatin1Char('/')), replacement).toObject()).toJson();
    }
    QTemporaryDir folder;
    // The same name saveTrace would give, so only the contents differ from a saved trace.
    const QString path = folder.filePath(QStringLiteral("2026-03-01 (09,05,07) itinéraire example.org.json"));
    writeFile(path, contents);
    try {
        readTrace(path);
        // Reached only when readTrace accepts the file.
        QFAIL("read as a trace");
    } catch (const Exception& error) {
        QFETCH(QString, reason);
        QCOMPARE(error.message(), unreadable(path, reason));
    }
}

void TestTraceRecord::filesThatCannotBeOpenedOrWritten()
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("absent.json"));
    try {
        readTrace(missing);
        QFAIL("read a missing file");
    } catch (const Exception& error) {
        // The message ends with the system's text for ENOENT, compared as the platform gives it.
        QCOMPARE(error.message(), QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2")
                                      .arg(missing, platform::systemErrorText(ENOENT)));
    }
    const QString noFolder = folder.filePath(QStringLiteral("absent"));
    try {
        // saveTrace does not create the missing folder, so opening the file fails.
        saveTrace(noFolder, simulatedTrace());
        QFAIL("saved into a missing folder");
    } catch (const Exception& error) {
        QCOMPARE(error.message(), QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                                      .arg(QDir(noFolder).filePath(traceFileName(simulatedTrace().started,
                                                                                 QStringLiteral("example.org"))),
                                           platform::systemErrorText(ENOENT)));
    }
}

void TestTraceRecord::csvExports()
{
    TraceRecord trace;
    trace.host = QStringLiteral("example.org");
    trace.started = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    HopRow first;
    first.ttl = 1;
    first.responders = {{"192.0.2.1", 100}};
    first.figures.sent = 100;
    first.figures.received = 100;
    first.figures.lossPercent = 0.0;
    first.figures.minMs = 1;
    // 1.25 is written 1,3 below, and 1 as 1,0: the mean, median, deviation and jitter take one
    // decimal with a comma, while P95, min and max are written without decimals.
    first.figures.meanMs = 1.25;
    first.figures.medianMs = 1;
    first.figures.p95Ms = 2;
    first.figures.maxMs = 3;
    first.figures.stdDevMs = 0.5;
    first.figures.jitterMs = 1.0 / 3.0;
    // 1234 µs comes out as 1,234 ms in the last-round column.
    first.latestRttUs = 1234;
    first.directSent = 20;
    first.directReceived = 20;
    // Rate-limited, which its direct pings show.
    HopRow limited;
    limited.ttl = 2;
    // 38 and 12 of the 50 answers give the 76 % and 24 % shares in the address column.
    limited.responders = {{"192.0.2.21", 38}, {"192.0.2.22", 12}};
    limited.figures.sent = 100;
    limited.figures.received = 50;
    // 50 % lost to the route probes, but 60 of 60 direct pings answered: the CSV gives 0,0 %
    // direct loss and the limited verdict.
    limited.figures.lossPercent = 50.0;
    limited.figures.minMs = 2;
    limited.figures.meanMs = 2.0;
    limited.figures.medianMs = 2.0;
    limited.figures.p95Ms = 2;
    limited.figures.maxMs = 2;
    limited.figures.stdDevMs = 0.0;
    limited.figures.jitterMs = 0.0;
    limited.directSent = 60;
    limited.directReceived = 60;
    // Only probes sent and 100 % loss: empty address and figure columns, verdict no answer.
    HopRow silent;
    silent.ttl = 3;
    silent.figures.sent = 100;
    silent.figures.lossPercent = 100.0;
    // A copy of the first hop, changed where the destination differs.
    HopRow destination = first;
    destination.ttl = 4;
    destination.responders = {{"198.51.100.7", 90}};
    destination.figures.received = 90;
    destination.figures.lossPercent = 10.0;
    // No last round-trip time, so that column stays empty.
    destination.latestRttUs.reset();
    // No direct pings at all: the direct loss column is empty, not 0,0.
    destination.directSent = 0;
    destination.directReceived = 0;
    destination.destination = true;
    trace.hops = {first, limited, silent, destination};
    // The time, hop, old and new addresses reach the CSV; the value 5 does not appear in it.
    trace.routeChanges = {{QDateTime(QDate(2026, 3, 1), QTime(12, 0, 5)), 5, 2, {"192.0.2.2"}, {"192.0.2.21", "192.0.2.22"}}};

    // Semicolons between fields, CR LF after each row, and a verdict column worked out at export,
    // since the record holds no verdicts.
    QCOMPARE(hopTableCsv(trace),
             QByteArray("\xEF\xBB\xBF"
                        "N°;Adresse;Perte (%);Envoyés;Dernier (ms);Moy (ms);Médiane (ms);P95 (ms);Min (ms);Max (ms);"
                        "Écart-type (ms);Gigue (ms);Perte directe (%);Verdict\r\n"
                        "1;192.0.2.1;0,0;100;1,234;1,3;1,0;2;1;3;0,5;0,3;0,0;\r\n"
                        "2;192.0.2.21 (76\xC2\xA0%), 192.0.2.22 (24\xC2\xA0%);50,0;100;;2,0;2,0;2;2;2;0,0;0,0;0,0;"
                        "Réponses limitées, le trafic passe\r\n"
                        "3;;100,0;100;;;;;;;;;;Aucune réponse\r\n"
                        "4;198.51.100.7;10,0;100;;1,3;1,0;2;1;3;0,5;0,3;;"
                        "La perte commence ici\xC2\xA0: 10 perdus sur 100 envoyés\r\n"));
    QCOMPARE(routeChangesCsv(trace), QByteArray("\xEF\xBB\xBF"
                                                "Heure;Saut;Anciennes adresses;Nouvelles adresses\r\n"
                                                "2026-03-01 12:00:05;2;192.0.2.2;192.0.2.21, 192.0.2.22\r\n"));
}

QTEST_MAIN(TestTraceRecord)
#include "test_trace_record.moc"
