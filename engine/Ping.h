#pragma once

#include "engine/Icmp.h"
#include "platform/WinSock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The ping component: owns one echo requester, relays its events with itself as the sender, and adds a
// host name lookup that does not block the user-interface thread. The lookup's completion comes back
// through the event loop to a hidden receiver of the component's own, as message 1026.

using TDnsLookupDone = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TPingDisplay = std::function<void(QObject* Sender, QObject* Icmp, const QString& Msg)>;
using TPingRequest = std::function<void(QObject* Sender, QObject* Icmp)>;
using TPingReply = std::function<void(QObject* Sender, QObject* Icmp, std::int32_t Status)>;

class TPing : public QObject {
public:
    // Raises the requester's TICMPException when it cannot be created.
    explicit TPing(QObject* owner);
    // Cancels a pending lookup first: a bound OnDnsLookupDone hears 10004 during destruction.
    ~TPing() override;

    // Dotted text completes inside the call; a name completes later, from the event loop. Raises
    // Exception "<HostName>: can't start DNS lookup, error #<code>" when the lookup cannot start.
    virtual void DnsLookup(const QString& HostName);
    // Raises Exception "WSACancelAsyncRequest failed, error #<code>" when the cancel is refused.
    void CancelDnsLookup();
    std::int32_t Ping();
    // The requester's passes that do not wait (TICMP::StartPing): OnEchoRequest inside the call, and
    // when it returns true OnEchoReply once later, from the event loop; none when it returns false.
    bool StartPing();
    void AbandonPing();
    std::int64_t RoundTripTimeUs() const;

    QString Address() const;
    void setAddress(const QString& value);
    std::int32_t Size() const;
    void setSize(std::int32_t value);
    std::int32_t Timeout() const;
    void setTimeout(std::int32_t value);
    std::int32_t TTL() const;
    void setTTL(std::int32_t value);
    std::int32_t Flags() const;
    void setFlags(std::int32_t value);
    // The family names are looked up in (the setting "Protocole"); an address literal keeps its own.
    platform::FamilyChoice Family() const;
    void setFamily(platform::FamilyChoice value);

    QString LookupResult() const { return lookupResult_; }
    TIcmpEchoReply Reply() const;
    QString StatusText() const;
    QString DestAddrText() const;

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

private:
    class Window;

    void WndProc(const platform::WindowMessageEvent& message);
    void lookupDone(const platform::WindowMessageEvent& message);
    void raiseDnsLookupDone(platform::WinsockError error);

    std::unique_ptr<TICMP> icmp_;
    std::unique_ptr<Window> window_; // null when it could not be created
    static constexpr int LookupBufferLength = 1025; // what a found host entry must fit in
    std::uintptr_t lookupHandle_ = 0;
    QString lookupResult_;
};
