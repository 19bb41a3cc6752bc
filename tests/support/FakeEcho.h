#pragma once

// Fakes of the echo engine's two platform services, for tests that drive TICMP or TPing without a
// network. Each installs itself for its lifetime; create them before the TPing and keep them longer.
//
//     FakeIcmpLibrary icmp;                 // "icmp.dll" is now this fake
//     FakeWinSock winsock;                  // and the name services this one
//     winsock.hosts["cible"] = "192.0.2.2"; // gethostbyname and the lookups find it; gethostbyaddr
//     winsock.names["192.0.2.2"] = "cible"; // finds this
//     winsock.hosts["double"] = "2001:db8::2 192.0.2.2"; // addresses in the resolver's order
//     icmp.script(FakeEchoOutcome::answered(50));                   // the next send: one reply, 50 ms
//     icmp.script(FakeEchoOutcome::failed(platform::IpStatus::IP_REQ_TIMED_OUT)); // the one after
//                                           // (later sends: icmp.defaultOutcome, one reply in 0 ms)
//     TPing ping(nullptr);
//     ping.DnsLookup("cible");              // stays pending...
//     winsock.completeLookup();             // ...until completed (posted: the event loop delivers it)
//     QTRY_VERIFY(done);                    // or QCoreApplication::sendPostedEvents()
//     ping.setAddress(ping.LookupResult());
//     ping.Ping();                          // icmp.sent[0] holds what was sent
//     ping.StartPing();                     // the same, its answer read from the event loop
//
// winsock.asyncMode = FakeWinSock::AsyncMode::Immediate posts every lookup's completion at once.

#include "platform/IcmpLibrary.h"
#include "support/FakeEchoSocket.h"
#include "platform/Service.h"
#include "platform/WinSock.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// What one send answers.
struct FakeEchoOutcome {
    std::uint32_t replies = 1;         // 0: the send fails with status
    platform::IpStatus status = platform::IpStatus::IP_SUCCESS; // the last error and the record's Status
    std::uint32_t roundTripTimeMs = 0;
    QString replyAddress;              // dotted; empty: the destination answers
    int dataSize = -1;                 // the record's DataSize; -1: the request's size (Ping only)

    static FakeEchoOutcome answered(std::uint32_t roundTripTimeMs, const QString& from = {});
    static FakeEchoOutcome failed(platform::IpStatus status, std::uint32_t roundTripTimeMs = 0, const QString& from = {});
};

// What one send was given.
struct FakeEchoSent {
    std::uint32_t address = 0;    // network byte order; 0 for an IPv6 echo
    QString addressText;          // the address's text, dotted for IPv4
    QByteArray data;              // requestSize bytes
    std::uint16_t requestSize = 0;
    std::uint8_t ttl = 0;
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;
    std::uint32_t replySize = 0;
    std::uint32_t timeoutMs = 0;
};

class FakeIcmpLibrary : public platform::IcmpLibraryLoader {
public:
    FakeIcmpLibrary();

    // Queues the outcome of the next send not yet scripted.
    void script(const FakeEchoOutcome& outcome) { outcomes.push_back(outcome); }

    // Construction failures.
    bool loadFails = false;          // there is no library
    bool operationsMissing = false;  // the library lacks one of its three operations
    bool createFails = false;        // IcmpCreateFile and Icmp6CreateFile give the invalid handle...
    std::uint32_t createError = std::uint32_t(platform::IpStatus::IP_GENERAL_FAILURE); // ...with this last error
    bool create6Fails = false;       // Icmp6CreateFile alone gives the invalid handle

    // Runs inside each send, after it is recorded and before it answers (to watch what happens then).
    std::function<void()> duringSend;

    std::deque<FakeEchoOutcome> outcomes;
    FakeEchoOutcome defaultOutcome;
    QList<FakeEchoSent> sent;

    int loads = 0;       // libraries handed out
    int frees = 0;       // and destroyed
    int handlesCreated = 0;
    int handlesClosed = 0;
    int librariesHeld() const { return loads - frees; }
    int handlesHeld() const { return handlesCreated - handlesClosed; }

    platform::LoadedIcmpLibrary LoadIcmpLibrary() override;

private:
    class Library;

    std::uint32_t sendEcho(const platform::HostAddress& destination, const void* requestData, std::uint16_t requestSize,
                           const platform::IP_OPTION_INFORMATION32& requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs);
    FakeEchoOutcome nextOutcome();
    // A probe of the engine (the passes that do not wait), kept and answered as a send of the library.
    void answerProbe(int index);

    // The engine's sockets, answering as the library does.
    FakeEchoSockets sockets_;

    platform::Service<platform::IcmpLibraryLoader>::Override override_;
};

class FakeWinSock : public platform::WinSock {
public:
    FakeWinSock();

    enum class AsyncMode {
        Pending,   // a lookup waits for completeLookup
        Immediate, // a lookup's completion is posted at once, found in hosts or failing with 11001
    };

    // name -> its addresses' texts in the resolver's order, blank-separated, for gethostbyname and the
    // lookups (which keep those of the family chosen)
    QMap<QString, QString> hosts;
    QMap<QString, QString> names; // address text -> name, for gethostbyaddr and the reverse lookups

    int startupResult = 0;        // what WSAStartup answers
    AsyncMode asyncMode = AsyncMode::Pending;
    // Reverse lookups answer at once from names (11001 when none) unless Pending, which waits for
    // completeLookup like a name lookup (a resolver that is slow or never answers).
    AsyncMode reverseMode = AsyncMode::Immediate;
    // Not None: WSAAsyncGetHostByName fails with this error, WSACancelAsyncRequest refuses with this one.
    platform::WinsockError lookupStartError = platform::WinsockError::None;
    platform::WinsockError cancelError = platform::WinsockError::None;

    // Completes a pending lookup (the latest when taskHandle is 0) and posts its completion: with the
    // addresses found in hosts (11001 when none, 11004 when none of the family chosen), or with the
    // given error (None and an address: that address). A reverse lookup completes with its name from
    // names, or with the given error (None: the name given).
    void completeLookup(std::uintptr_t taskHandle = 0);
    void completeLookup(std::uintptr_t taskHandle, platform::WinsockError error, const QString& address = {});

    QList<std::uintptr_t> pendingLookups() const;

    int startups = 0;             // successful WSAStartup calls
    int cleanups = 0;             // WSACleanup calls that matched one
    int startupsHeld() const { return startups - cleanups; }
    int gethostbynameCalls = 0;
    int gethostbyaddrCalls = 0;
    int lookupsStarted = 0;
    int reverseLookupsStarted = 0;
    int cancelCalls = 0;
    QStringList lookedUpNames;    // names given to gethostbyname and the lookups, in order

    int WSAStartup(std::uint16_t version) override;
    int WSACleanup() override;
    std::uint32_t inet_addr(const QString& text) override;
    QString inet_ntoa(std::uint32_t address) override;
    bool gethostbyname(const QString& name, platform::FamilyChoice family, platform::HostAddress& address) override;
    bool gethostbyaddr(const platform::HostAddress& address, QString& name) override;
    std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                         platform::FamilyChoice family, int bufferLength) override;
    std::uintptr_t WSAAsyncGetHostByAddr(QObject* receiver, unsigned message,
                                         const platform::HostAddress& address) override;
    int WSACancelAsyncRequest(std::uintptr_t taskHandle) override;
    platform::WinsockError WSAGetLastError() override { return lastError_; }

private:
    struct Lookup {
        std::uintptr_t handle;
        QPointer<QObject> receiver;
        unsigned message;
        QString name; // the address text of a reverse lookup
        platform::FamilyChoice family;
        int bufferLength; // 0 for a reverse lookup
    };

    // The addresses of name in hosts that family keeps; the error when there are none.
    platform::WinsockError find(const QString& name, platform::FamilyChoice family,
                                QList<platform::HostAddress>& addresses) const;
    void post(const Lookup& lookup, platform::WinsockError error, QList<platform::HostAddress> addresses);
    void postReverse(const Lookup& lookup, platform::WinsockError error, const QString& name);

    QList<Lookup> pending_;
    std::uintptr_t nextHandle_ = 0x100;
    platform::WinsockError lastError_ = platform::WinsockError::None;
    platform::Service<platform::WinSock>::Override override_;
};
