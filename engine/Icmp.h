#pragma once

#include "engine/ProbeEngine.h"
#include "platform/Exception.h"
#include "platform/IcmpLibrary.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The echo requester: sends one ICMP echo request at a time to one host, IPv4 or IPv6, through the ICMP
// echo library and keeps the outcome (the reply record, a status code and its text). It resolves its
// target by itself, synchronously, the first time a Ping needs it.

using TIpOptionInformation = platform::IP_OPTION_INFORMATION32;
using TIcmpEchoReply = platform::ICMP_ECHO_REPLY32;

class TICMPException : public Exception {
public:
    using Exception::Exception;
};

// "Unable to get ping handle" because this user may open no echo socket at all (neither the
// unprivileged one nor the raw one): a setting of the system that the user can change.
class TICMPAccessDenied : public TICMPException {
public:
    using TICMPException::TICMPException;
};

using TICMPDisplay = std::function<void(QObject* Sender, const QString& Msg)>;
using TICMPEchoRequest = std::function<void(QObject* Sender)>;
using TICMPEchoReply = std::function<void(QObject* Sender, std::int32_t Status)>;

// The 45 characters at the start of every echo request's data.
inline constexpr char PayloadSentence[] = "Echomir echo request: are you there, my host?";
static_assert(sizeof(PayloadSentence) - 1 == 45);

// The text of an IP_STATUS code: "ICMP error #" and the code for one that is not in the table.
QString IcmpStatusText(platform::IpStatus code);

class TICMP : public QObject {
public:
    // Raises TICMPException: "Error initialising Winsock", "Unable to register icmp.dll", "Error loading
    // dll functions" or "Unable to get ping handle"; what was acquired by then is released first.
    TICMP();
    ~TICMP() override;

    // The number of replies, 0 when the echo failed or was never sent (StatusCode tells why).
    std::int32_t Ping();
    // The same pass without waiting: OnEchoRequest inside the call, right before the send; true when the
    // echo went, and OnEchoReply follows exactly once, from the event loop, with the outcome kept as
    // Ping keeps it. False when it could not go: no OnEchoReply (and no event at all for a target that
    // is no address, or 0.0.0.0), StatusCode 11018 and a reply record of zeros but that Status. A new
    // pass, Ping or AbandonPing forgets the one in flight.
    bool StartPing();
    void AbandonPing();
    // The round trip of the latest pass of StartPing, in microseconds from the kernel's receive stamp;
    // -1 when nothing came back (and after a Ping, which counts whole milliseconds only).
    std::int64_t RoundTripTimeUs() const { return roundTripTimeUs_; }
    QString StatusText() const;

    QString Address() const { return address_; }
    void setAddress(const QString& value);
    std::int32_t Size() const { return size_; }
    void setSize(std::int32_t value) { size_ = value; }
    std::int32_t Timeout() const { return timeout_; }
    void setTimeout(std::int32_t value) { timeout_ = value; }
    std::int32_t TTL() const { return ttl_; }
    void setTTL(std::int32_t value) { ttl_ = value; }
    std::int32_t Flags() const { return flags_; }
    void setFlags(std::int32_t value) { flags_ = value; }
    // The family a name is resolved in; an address literal is pinged in its own.
    platform::FamilyChoice Family() const { return family_; }
    void setFamily(platform::FamilyChoice value);

    TIcmpEchoReply Reply() const { return reply_; }
    QString DestAddrText() const { return destAddrText_; }
    platform::IpStatus StatusCode() const { return statusCode_; }

    TICMPDisplay OnDisplay;
    TICMPEchoRequest OnEchoRequest;
    TICMPEchoReply OnEchoReply;

private:
    void release();
    void resolveAddress();
    void display(const QString& message);
    std::int32_t sendEcho();
    // Sends the request and keeps the outcome: the status and the first reply record.
    std::int32_t send(const char* requestData, std::size_t size, char* replyBuffer, std::size_t replySize);

    bool destinationIsNone() const;
    bool refusePass();
    void passFinished(const ProbeResult& result);

    std::unique_ptr<platform::IcmpLibrary> library_;
    platform::IcmpHandle icmpHandle_ = platform::INVALID_ICMP_HANDLE;
    // Opened at the first IPv6 echo: a station without IPv6 pings IPv4 hosts all the same.
    platform::IcmpHandle icmp6Handle_ = platform::INVALID_ICMP_HANDLE;
    TIcmpEchoReply reply_{};
    QString address_;
    QString destAddrText_;
    platform::HostAddress destAddr_;
    std::int32_t size_ = 56;
    std::int32_t timeout_ = 4000;
    std::int32_t ttl_ = 64;
    std::int32_t flags_ = 0;
    platform::IpStatus statusCode_ = platform::IpStatus::IP_SUCCESS;
    platform::FamilyChoice family_ = platform::FamilyChoice::Automatic;
    bool resolved_ = false;
    bool winsockStarted_ = false;
    ProbeEngine* engine_ = nullptr; // made at the first StartPing
    ProbeId pass_ = 0;              // in flight
    std::int64_t roundTripTimeUs_ = -1;
};
