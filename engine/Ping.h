#pragma once

// Draft of the ping component's public face, fixed so that the main window can be written against it.
// The engine's implementer owns this file and may refine it (keeping these names).

#include "engine/Icmp.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

using TDnsLookupDone = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TPingDisplay = std::function<void(QObject* Sender, QObject* Icmp, const QString& Msg)>;
using TPingRequest = std::function<void(QObject* Sender, QObject* Icmp)>;
using TPingReply = std::function<void(QObject* Sender, QObject* Icmp, std::int32_t Status)>;

class TPing : public QObject {
    Q_OBJECT
public:
    explicit TPing(QObject* owner);
    ~TPing() override;

    virtual void DnsLookup(const QString& HostName);
    void CancelDnsLookup();
    std::int32_t Ping();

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

    QString LookupResult() const;
    TIcmpEchoReply Reply() const;
    QString StatusText() const;
    QString DestAddrText() const;

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;
};
