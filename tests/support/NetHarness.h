#pragma once

// Test hosts in network namespaces, for tests that really ping.
//
// A test program that needs them starts through ECHOMIR_TEST_HOSTS_MAIN instead of QTEST_MAIN. Its
// main then builds, for this process alone (the names carry the pid):
//
//     client namespace 192.0.2.1/26 ---veth--- host namespace 192.0.2.2/26 (scripted responder)
//                      192.0.2.65/26 ---veth--- router namespace 192.0.2.66/26, forwarding to
//                                               192.0.2.128/26 (a veth pair of its own: no one there)
//
// and the same in IPv6 (addresses usable at once, no duplicate address detection):
//
//     client 2001:db8:1::1/64 ---veth--- host 2001:db8:1::2/64
//            2001:db8:2::1/64 ---veth--- router 2001:db8:2::2/64, forwarding to 2001:db8:3::/64 (MTU
//                                        1280, no one there); 2001:db8:3:4::/64 unreachable and
//                                        2001:db8:3:5::/64 prohibited by the router's routes
//
// with no default route anywhere (nothing can leave), and runs the whole test program again inside the
// client namespace (ip netns exec), where /etc/hosts and /etc/resolv.conf are the client's own: the
// names below, and a name server on 127.0.0.1 that refuses at once (or, by setResolver, one that never
// answers). When the program ends, even by a
// failed test, a crash or SIGTERM, the outer main removes the namespaces and the files. Without root
// or ip the program runs as it is and every TestHosts says why it is unavailable.
//
// The kernel of the host namespace does not answer echoes; our responder does, as setBehaviour says,
// from the next request on. Each TestHosts starts from the default behaviour: answer at once. The
// client's own addresses and 127.0.0.1 are answered by the client's kernel, as usual. Register the
// program with echomir_add_test as any other; the test hosts are built when it runs as root.
//
//     void TestSomething::realEcho()
//     {
//         TestHosts hosts;
//         if (!hosts.available())
//             QSKIP(qPrintable(hosts.whyNot()));
//         hosts.setBehaviour({.delayMs = 50});
//         TPing ping(nullptr);                         // sockets are made inside the client namespace
//         ping.setAddress(TestHosts::HostAddress);     // or DnsLookup(TestHosts::HostName)
//         QCOMPARE(ping.Ping(), 1);
//     }
//     ECHOMIR_TEST_HOSTS_MAIN(TestSomething)

#include <QApplication>
#include <QString>
#include <QTest>

#include <functional>

struct ResponderBehaviour {
    enum class Answer {
        Reply,           // an echo reply
        Drop,            // nothing
        HostUnreachable, // destination host (ICMPv6: address) unreachable, from the test host
    };
    // A decoy with a bad checksum is ICMP's only: the kernel fills every ICMPv6 checksum.
    // Sent at once, before the answer: an echo reply that differs from the right one in one respect.
    enum class Decoy { None, WrongIdentifier, WrongSequence, WrongPayload, BadChecksum };

    Answer answer = Answer::Reply;
    int delayMs = 0;            // from the request to the answer
    int duplicateAfterMs = -1;  // >= 0: the answer again, this long after the first
    Decoy decoy = Decoy::None;
    int dropEvery = 0;          // > 0: every dropEvery-th request gets no answer at all, counted from
                                // the latest change of behaviour
};

class TestHosts {
public:
    static constexpr const char* ClientAddress = "192.0.2.1";
    static constexpr const char* HostAddress = "192.0.2.2";            // the scripted responder
    static constexpr const char* RouterAddress = "192.0.2.66";
    static constexpr const char* BeyondRouterAddress = "192.0.2.130";  // TTL 1 expires at the router
    static constexpr const char* UnroutedAddress = "192.0.2.200";      // no route to it: the send fails
    // The client's own second address: its kernel answers, and no name is registered for it.
    static constexpr const char* UnnamedAddress = "192.0.2.65";
    // A name server of the test network that never answers: its queries leave, and nothing listens.
    static constexpr const char* SilentResolverAddress = "192.0.2.3";
    // Names in the client's hosts file, so reverse lookups give the first.
    static constexpr const char* HostName = "cible.echomir.test";
    static constexpr const char* HostShortName = "cible";
    static constexpr const char* ClientName = "poste.echomir.test";

    static constexpr const char* HostAddress6 = "2001:db8:1::2";                 // the scripted responder
    static constexpr const char* BeyondRouterAddress6 = "2001:db8:3::99";        // hop limit 1 expires
    static constexpr const char* NoRouteAddress6 = "2001:db8:3:4::1";            // no route at the router
    static constexpr const char* ProhibitedAddress6 = "2001:db8:3:5::1";         // prohibited at the router
    static constexpr const char* HostName6 = "cible6.echomir.test";             // the responder's IPv6 name
    static constexpr const char* DualName = "double.echomir.test";              // 192.0.2.2 and 2001:db8:1::2

    // Resets the responder to the default behaviour, and the name server to one that refuses at once,
    // when the test hosts are available.
    TestHosts();

    bool available() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }

    void setBehaviour(const ResponderBehaviour& behaviour);
    // The client's name server from now on; its time-out is 1 s.
    void setResolver(const char* nameServer);
    // How long the responder really held its latest answer (ms), which a busy machine can make longer
    // than the delay asked for; negative before any answer.
    double lastHoldMs() const;

    // Which of its two sockets the ICMP library gets: the client namespace's ping group range decides
    // whether root may open a datagram ping socket or falls back to the raw one. False when the test
    // hosts are not available (the range is only ever written inside the client namespace) or the
    // range cannot be written.
    enum SocketKind { RawSocket, DatagramSocket };
    bool useSocket(SocketKind kind) const;
    // Adds the row named name once for each socket kind, its first column the kind (an int), then the
    // values.
    static void addSocketRows(const char* name, const std::function<void(QTestData&)>& values);

    // The main of ECHOMIR_TEST_HOSTS_MAIN: builds the test hosts and runs body inside the client
    // namespace in a new process, or runs body here when it is already inside or cannot build them.
    static int main(int argc, char** argv, const std::function<int(int, char**)>& body);

private:
    QString dir_;
    QString whyNot_;
};

#define ECHOMIR_TEST_HOSTS_MAIN(TestObject)                                                                \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        return TestHosts::main(argc, argv, [](int count, char** arguments) {                               \
            QApplication app(count, arguments);                                                            \
            TestObject test;                                                                               \
            return QTest::qExec(&test, count, arguments);                                                  \
        });                                                                                                \
    }

// The test hosts of a test whose data has the socket column (TestHosts::addSocketRows), the row's
// socket chosen; the test is skipped where the hosts are not available.
#define ECHOMIR_TEST_HOSTS_ON_SOCKET(hosts, socket)                                                        \
    TestHosts hosts;                                                                                       \
    if (!hosts.available())                                                                                \
        QSKIP(qPrintable(hosts.whyNot()));                                                                 \
    QVERIFY(hosts.useSocket(TestHosts::SocketKind(socket)))
