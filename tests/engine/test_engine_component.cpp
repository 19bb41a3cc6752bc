/*
 * Tests the TPing component in-process against FakeIcmpLibrary and FakeWinSock, which each test
 * creates before its TPing so they outlive it. EventLog hooks all four event callbacks, checks
 * that every event names the ping as its sender, and keeps one text line per event. Dotted and
 * IPv6 literals complete inside DnsLookup, while name lookups complete only when the fake posts a
 * completion and deliverPostedEvents delivers it. The tests cover property round trips and
 * construction failure, the IPv6 echo handle and family choice. They also cover lookups replaced,
 * cancelled or refused, and destruction while a lookup is pending.
 */
#include "engine/Ping.h"
#include "support/FakeEcho.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace platform;

namespace {

// Records every event of a component, one line each.
struct EventLog {
    // The handlers capture this, so the log must stay where it was built while the ping can raise
    // events. A failed check inside a handler returns from that handler before its line is added,
    // so the comparison of lines fails too.
    explicit EventLog(TPing& ping)
    {
        ping.OnDnsLookupDone = [this, &ping](QObject* sender, std::uint16_t error) {
            QCOMPARE(sender, &ping);
            lines << QStringLiteral("done %1 [%2]").arg(error).arg(ping.LookupResult());
        };
        ping.OnDisplay = [this, &ping](QObject* sender, QObject* icmp, const QString& message) {
            QCOMPARE(sender, &ping);
            QVERIFY(dynamic_cast<TICMP*>(icmp));
            lines << QStringLiteral("display ") + message;
        };
        ping.OnEchoRequest = [this, &ping](QObject* sender, QObject* icmp) {
            QCOMPARE(sender, &ping);
            QVERIFY(dynamic_cast<TICMP*>(icmp));
            lines << QStringLiteral("request");
        };
        ping.OnEchoReply = [this, &ping](QObject* sender, QObject* icmp, std::int32_t status) {
            QCOMPARE(sender, &ping);
            QVERIFY(dynamic_cast<TICMP*>(icmp));
            lines << QStringLiteral("reply %1").arg(status);
        };
    }
    QStringList lines;
};

// Delivers only events already posted, without waiting. The fakes post lookup completions, so each
// test chooses the exact point where a "done" event may appear.
void deliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestEngineComponent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void propertiesReadBackWhatWasWritten()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        QCOMPARE(ping.Address(), QString());
        // These are the defaults before any setter is called.
        QCOMPARE(ping.Size(), 56);
        QCOMPARE(ping.Timeout(), 4000);
        QCOMPARE(ping.TTL(), 64);
        QCOMPARE(ping.Flags(), 0);
        QVERIFY(!ping.OnDisplay && !ping.OnEchoRequest && !ping.OnEchoReply && !ping.OnDnsLookupDone);
        ping.setAddress(QStringLiteral("cible.exemple"));
        ping.setSize(20);
        // The setters keep values as given: a negative timeout and a TTL of 300 read back
        // unchanged.
        ping.setTimeout(-5);
        ping.setTTL(300);
        ping.setFlags(2);
        QCOMPARE(ping.Address(), QStringLiteral("cible.exemple"));
        QCOMPARE(ping.Size(), 20);
        QCOMPARE(ping.Timeout(), -5);
        QCOMPARE(ping.TTL(), 300);
        QCOMPARE(ping.Flags(), 2);
    }

    void constructionFailureRaisesTheRequestersError()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        icmp.createFails = true;
        QObject owner;
        // When the requester cannot be created the constructor throws. Nothing is left as a child
        // of owner and no library stays held, so a failed construction releases what it took.
        QVERIFY_THROWS_EXCEPTION(TICMPException, TPing{&owner});
        QVERIFY(owner.children().isEmpty());
        QCOMPARE(icmp.librariesHeld(), 0);
    }

    void pingRelaysEventsWithItselfAsSender()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        EventLog log(ping);
        ping.setAddress(QStringLiteral("192.0.2.9"));
        icmp.script(FakeEchoOutcome::answered(42));
        QCOMPARE(ping.Ping(), 1);
        QCOMPARE(ping.Reply().RoundTripTime, 42u);
        QCOMPARE(ping.DestAddrText(), QStringLiteral("192.0.2.9"));
        QCOMPARE(ping.StatusText(), QStringLiteral("No error"));

        // "inconnu" is not among the fake's hosts. The failed Ping raises two display events and
        // no request or reply, which is why the log ends with two display lines after the first
        // ping's request and reply.
        ping.setAddress(QStringLiteral("inconnu"));
        QCOMPARE(ping.Ping(), 0);
        QCOMPARE(log.lines, (QStringList{"request", "reply 1", "display Unable to resolve inconnu",
                                         "display Invalid host address"}));
    }

    void dottedTextCompletesInsideTheCall_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("short form") << "127.1" << "127.0.0.1";
        QTest::newRow("full") << "192.0.2.2" << "192.0.2.2";
        QTest::newRow("any address") << "0.0.0.0" << "0.0.0.0";
    }
    void dottedTextCompletesInsideTheCall()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        EventLog log(ping);
        ping.DnsLookup(text);
        QCOMPARE(log.lines, QStringList{QStringLiteral("done 0 [%1]").arg(result)});
        QCOMPARE(winsock.lookupsStarted, 0);
    }

    // Every host text under each family choice: literals complete inside the call in their own
    // family, names from the event loop with the address of the family chosen.
    void hostTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FamilyChoice>("family");
        QTest::addColumn<QString>("done"); // the completion, as the event log writes it
        QTest::addColumn<bool>("literal");
        const auto row = [](const char* name, const char* text, FamilyChoice family, const char* done, bool literal) {
            QTest::newRow(name) << QString::fromUtf8(text) << family << QString::fromLatin1(done) << literal;
        };
        // Short aliases for the rows below.
        const FamilyChoice Auto = FamilyChoice::Automatic, V4 = FamilyChoice::IPv4, V6 = FamilyChoice::IPv6;
        row("loopback", "::1", Auto, "done 0 [::1]", true);
        row("brackets", "[2001:db8::2]", Auto, "done 0 [2001:db8::2]", true);
        row("long form, upper case", "2001:DB8:0:0:0:0:0:2", Auto, "done 0 [2001:db8::2]", true);
        row("zone by name", "fe80::1%lo", Auto, "done 0 [fe80::1%lo]", true);
        // The zone is shown by interface name: index 1 here comes back as lo.
        row("zone by number, in brackets", "[fe80::1%1]", Auto, "done 0 [fe80::1%lo]", true);
        row("IPv4-mapped: the IPv4 address", "::ffff:192.0.2.2", Auto, "done 0 [192.0.2.2]", true);
        // A literal keeps its own family whatever family is chosen.
        row("an IPv6 literal under IPv4", "2001:db8::2", V4, "done 0 [2001:db8::2]", true);
        row("a dotted literal under IPv6", "192.0.2.2", V6, "done 0 [192.0.2.2]", true);

        // Names resolve through the fake's hosts table set in hostTexts, which lists addresses in
        // order. Automatic takes the first listed, for example 2001:db8::2 for "double". A chosen
        // family takes that family's address. A name with none of the chosen family completes with
        // 11004 and an empty result.
        row("IPv6 first, automatic", "double", Auto, "done 0 [2001:db8::2]", false);
        row("IPv4 first, automatic", "double4", Auto, "done 0 [192.0.2.3]", false);
        row("both, IPv4 chosen", "double", V4, "done 0 [192.0.2.2]", false);
        row("both, IPv6 chosen", "double4", V6, "done 0 [2001:db8::3]", false);
        row("IPv4 only, automatic", "v4", Auto, "done 0 [192.0.2.4]", false);
        row("IPv4 only, IPv6 chosen", "v4", V6, "done 11004 []", false);
        row("IPv6 only, automatic", "v6", Auto, "done 0 [2001:db8::6]", false);
        row("IPv6 only, IPv4 chosen", "v6", V4, "done 11004 []", false);
        row("IPv6 only, IPv6 chosen", "v6", V6, "done 0 [2001:db8::6]", false);

        // Not literals: looked up as names, which they are not.
        row("one bracket", "[2001:db8::2", Auto, "done 11001 []", false);
        // These texts are rejected as literals and go to the fake lookup, which does not know
        // them. A zone is accepted only on an fe80:: address naming an existing interface, and
        // never on a mapped address.
        row("zone of a global address", "2001:db8::2%lo", Auto, "done 11001 []", false);
        row("zone of no interface", "fe80::1%absent0", Auto, "done 11001 []", false);
        row("empty zone", "fe80::1%", Auto, "done 11001 []", false);
        row("two double colons", "2001::db8::2", Auto, "done 11001 []", false);
        row("dotted text in brackets", "[192.0.2.2]", Auto, "done 11001 []", false);
        row("mapped address with a zone", "::ffff:192.0.2.2%lo", Auto, "done 11001 []", false);
    }
    void hostTexts()
    {
        QFETCH(QString, text);
        QFETCH(FamilyChoice, family);
        QFETCH(QString, done);
        QFETCH(bool, literal);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("double")] = QStringLiteral("2001:db8::2 192.0.2.2");
        winsock.hosts[QStringLiteral("double4")] = QStringLiteral("192.0.2.3 2001:db8::3");
        winsock.hosts[QStringLiteral("v4")] = QStringLiteral("192.0.2.4");
        winsock.hosts[QStringLiteral("v6")] = QStringLiteral("2001:db8::6");
        // In this mode the fake posts each completion as soon as the lookup starts, so no
        // completeLookup call is needed.
        winsock.asyncMode = FakeWinSock::AsyncMode::Immediate;
        TPing ping(nullptr);
        ping.setFamily(family);
        EventLog log(ping);
        ping.DnsLookup(text);
        // Literals have completed before DnsLookup returns; names raise nothing until the posted
        // completion is delivered.
        QCOMPARE(log.lines.size(), literal ? 1 : 0);
        deliverPostedEvents();
        QCOMPARE(log.lines, QStringList{done});
        QCOMPARE(winsock.lookupsStarted, literal ? 0 : 1);

        // The requester resolves the same text the same way by itself.
        ping.setAddress(text);
        // The lookup's result predicts Ping: an empty result means the echo must fail and return
        // 0. DestAddrText equals the lookup result in both cases, even when it is empty.
        const bool found = !ping.LookupResult().isEmpty();
        QCOMPARE(ping.Ping(), found ? 1 : 0);
        QCOMPARE(ping.DestAddrText(), ping.LookupResult());
        // The fake records the address text each echo was sent to.
        if (found)
            QCOMPARE(icmp.sent.last().addressText, ping.LookupResult());
    }

    // An IPv6 echo has a handle of its own, opened at the first one; without it the echo fails as a
    // send on no handle does, and IPv4 echoes go on.
    void ipv6EchoHasItsOwnHandle()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        // Constructing TPing opens one handle; the IPv6 one is not opened yet.
        QCOMPARE(icmp.handlesCreated, 1);
        ping.setAddress(QStringLiteral("2001:db8::2"));
        icmp.script(FakeEchoOutcome::answered(7));
        QCOMPARE(ping.Ping(), 1);
        QCOMPARE(icmp.handlesCreated, 2);
        QCOMPARE(ping.Reply().RoundTripTime, 7u);
        // An IPv6 echo leaves the IPv4 address field of the sent request at 0.
        QCOMPARE(icmp.sent.last().address, 0u);
        QCOMPARE(ping.Ping(), 1);
        // The second IPv6 echo reuses the handle opened by the first.
        QCOMPARE(icmp.handlesCreated, 2);

        FakeIcmpLibrary without;
        without.create6Fails = true;
        TPing other(nullptr);
        other.setAddress(QStringLiteral("2001:db8::2"));
        // The failed IPv6 handle makes the echo fail with "General failure", but the IPv4 echo
        // that follows on the same object still returns 1.
        QCOMPARE(other.Ping(), 0);
        QCOMPARE(other.StatusText(), QStringLiteral("General failure"));
        other.setAddress(QStringLiteral("192.0.2.2"));
        QCOMPARE(other.Ping(), 1);
    }

    void nameCompletesFromTheEventLoop()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("cible")] = QStringLiteral("192.0.2.2");
        TPing ping(nullptr);
        EventLog log(ping);
        ping.DnsLookup(QStringLiteral("127.1"));
        log.lines.clear();

        ping.DnsLookup(QStringLiteral("cible"));
        QCOMPARE(ping.LookupResult(), QString()); // cleared while the lookup runs
        winsock.completeLookup();
        QVERIFY(log.lines.isEmpty()); // posted, not raised inside
        deliverPostedEvents();
        QCOMPARE(log.lines, QStringList{"done 0 [192.0.2.2]"});
    }

    void failedLookupReportsItsCode_data()
    {
        QTest::addColumn<WinsockError>("error");
        QTest::newRow("host not found") << WinsockError::WSAHOST_NOT_FOUND;
        QTest::newRow("try again") << WinsockError::WSATRY_AGAIN;
        QTest::newRow("no IPv4 address") << WinsockError::WSANO_DATA;
    }
    void failedLookupReportsItsCode()
    {
        QFETCH(WinsockError, error);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        EventLog log(ping);
        // As above, a prior result is left in place so the final check proves that a failed lookup
        // clears it.
        ping.DnsLookup(QStringLiteral("127.0.0.1"));
        ping.DnsLookup(QStringLiteral("nulle-part"));
        winsock.completeLookup(0, error);
        deliverPostedEvents();
        // The code in the line is errorNumber of the error the fake delivered, and the result
        // stays empty.
        QCOMPARE(log.lines.last(), QStringLiteral("done %1 []").arg(errorNumber(error)));
        QCOMPARE(ping.LookupResult(), QString());
    }

    void secondLookupReplacesTheFirstSilently()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("premier")] = QStringLiteral("192.0.2.1");
        winsock.hosts[QStringLiteral("second")] = QStringLiteral("192.0.2.2");
        TPing ping(nullptr);
        EventLog log(ping);
        ping.DnsLookup(QStringLiteral("premier"));
        winsock.completeLookup(); // its completion is already queued when the second starts
        // Starting the second lookup cancels the first, so the first lookup's completion, already
        // queued, is dropped when delivered and raises no event.
        ping.DnsLookup(QStringLiteral("second"));
        deliverPostedEvents();
        QVERIFY(log.lines.isEmpty());
        winsock.completeLookup();
        deliverPostedEvents();
        QCOMPARE(log.lines, QStringList{"done 0 [192.0.2.2]"});
        // One cancel call in all: the one made when the second lookup replaced the first.
        QCOMPARE(winsock.cancelCalls, 1);
    }

    void dottedTextAfterANameEndsThePendingLookup()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        EventLog log(ping);
        ping.DnsLookup(QStringLiteral("cible"));
        ping.DnsLookup(QStringLiteral("127.1"));
        // Dotted text ends the pending name lookup without the cancel event a name lookup would
        // give; the log holds only the literal's completion.
        QVERIFY(winsock.pendingLookups().isEmpty());
        // Nothing is pending now, so this call raises no event.
        ping.CancelDnsLookup();
        deliverPostedEvents();
        QCOMPARE(log.lines, QStringList{"done 0 [127.0.0.1]"});
    }

    void cancel()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        TPing ping(nullptr);
        EventLog log(ping);
        // With nothing pending, no event is raised and no platform call is made.
        ping.CancelDnsLookup(); // nothing pending: no event, no call
        QCOMPARE(winsock.cancelCalls, 0);

        ping.DnsLookup(QStringLiteral("cible"));
        ping.CancelDnsLookup();
        // A cancel raises "done" inside the call, with code 10004 and an empty result; a second
        // cancel finds nothing pending and adds no line.
        QCOMPARE(log.lines, QStringList{"done 10004 []"});
        ping.CancelDnsLookup();
        QCOMPARE(log.lines.size(), 1);
    }

    void refusedCancelKeepsTheLookupPending()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("cible")] = QStringLiteral("192.0.2.2");
        TPing ping(nullptr);
        EventLog log(ping);
        ping.DnsLookup(QStringLiteral("cible"));
        // The platform refuses the next cancel, so CancelDnsLookup throws with the error number.
        // The lookup stays pending, raises no event, and still completes normally later.
        winsock.cancelError = WinsockError::WSAEINVAL;
        try {
            ping.CancelDnsLookup();
            QFAIL("the refused cancel raised nothing");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), QStringLiteral("WSACancelAsyncRequest failed, error #10022"));
        }
        QVERIFY(log.lines.isEmpty());
        winsock.completeLookup();
        deliverPostedEvents();
        QCOMPARE(log.lines, QStringList{"done 0 [192.0.2.2]"});
    }

    void lookupThatCannotStartRaises_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        // The message is the host text, then the fixed phrase with the platform's error number.
        QTest::newRow("name") << "cible" << "cible: can't start DNS lookup, error #10055";
        // The host text is not a pattern: its markers must not take the error code's place.
        QTest::newRow("markers in the name") << "a%2b%1" << "a%2b%1: can't start DNS lookup, error #10055";
    }
    void lookupThatCannotStartRaises()
    {
        QFETCH(QString, host);
        QFETCH(QString, message);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.lookupStartError = WinsockError::WSAENOBUFS;
        TPing ping(nullptr);
        EventLog log(ping);
        // A lookup that cannot start throws, raises no event and leaves nothing pending, so the
        // later cancel makes no platform call.
        try {
            ping.DnsLookup(host);
            QFAIL("the failed start raised nothing");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), message);
        }
        QVERIFY(log.lines.isEmpty());
        ping.CancelDnsLookup(); // nothing was left pending
        QCOMPARE(winsock.cancelCalls, 0);
    }

    void destructionWhilePendingCancels_data()
    {
        QTest::addColumn<bool>("cancelRefused");
        QTest::newRow("cancel accepted") << false;
        QTest::newRow("cancel refused") << true;
    }
    void destructionWhilePendingCancels()
    {
        QFETCH(bool, cancelRefused);
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        winsock.hosts[QStringLiteral("cible")] = QStringLiteral("192.0.2.2");
        auto ping = std::make_unique<TPing>(nullptr);
        QStringList lines;
        ping->OnDnsLookupDone = [&](QObject*, std::uint16_t error) { lines << QString::number(error); };
        ping->DnsLookup(QStringLiteral("cible"));
        winsock.cancelError = cancelRefused ? WinsockError::WSAEINVAL : WinsockError::None;
        // Destroying the ping while a lookup is pending cancels it. When the cancel is accepted,
        // "done" is raised with 10004 during destruction; when it is refused, no event is raised
        // and no exception leaves the destructor. In both cases the library, every handle and
        // every startup are released.
        ping.reset();
        QCOMPARE(lines, cancelRefused ? QStringList{} : QStringList{"10004"});
        QCOMPARE(icmp.librariesHeld(), 0);
        QCOMPARE(icmp.handlesHeld(), 0);
        QCOMPARE(winsock.startupsHeld(), 0);
        // A completion the platform still delivers finds no receiver.
        winsock.cancelError = WinsockError::None;
        // The later completion is delivered but reaches no handler: the line count stays as it was
        // after destruction.
        winsock.completeLookup();
        deliverPostedEvents();
        QCOMPARE(lines.size(), cancelRefused ? 0 : 1);
    }

    void errorOfTheDoneHandlerDoesNotEscapeDestruction()
    {
        FakeIcmpLibrary icmp;
        FakeWinSock winsock;
        auto ping = std::make_unique<TPing>(nullptr);
        // This handler throws from the "done" event that the cancel raises during destruction.
        ping->OnDnsLookupDone = [](QObject*, std::uint16_t) { throw Exception(QStringLiteral("handler")); };
        ping->DnsLookup(QStringLiteral("cible"));
        // The handler's exception does not escape reset, and all handles are still released.
        ping.reset();
        QCOMPARE(icmp.handlesHeld(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEngineComponent)
#include "test_engine_component.moc"
