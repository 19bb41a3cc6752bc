#pragma once

// Draft of the echo requester's public face. The engine's implementer owns this file.

#include "platform/Exception.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// The platform's ICMP_ECHO_REPLY with 32-bit pointers: 28 bytes.
struct TIpOptionInformation {
    std::uint8_t Ttl;
    std::uint8_t Tos;
    std::uint8_t Flags;
    std::uint8_t OptionsSize;
    std::uint32_t OptionsData;
};
struct TIcmpEchoReply {
    std::uint32_t Address;
    std::uint32_t Status;
    std::uint32_t RoundTripTime;
    std::uint16_t DataSize;
    std::uint16_t Reserved;
    std::uint32_t Data;
    TIpOptionInformation Options;
};
static_assert(sizeof(TIpOptionInformation) == 8);
static_assert(sizeof(TIcmpEchoReply) == 28);

class TICMPException : public Exception {
public:
    using Exception::Exception;
};

class TICMP : public QObject {
    Q_OBJECT
public:
    TICMP();
    ~TICMP() override;
    std::int32_t Ping();
    QString StatusText() const;
    // Address, Size, Timeout, TTL, Flags, Reply, DestAddrText, StatusCode, OnDisplay, OnEchoRequest,
    // OnEchoReply: see the echo engine.
};
