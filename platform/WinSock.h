#pragma once

#include <QString>

#include <cstdint>

class QObject;

// The Windows Sockets 1.1 name services the echo engine and the run rely on, with their Winsock
// meanings and error codes, on the Linux resolver.
namespace platform {

constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// Winsock error codes that reach the program.
constexpr int WSAEINTR_CODE = 10004;           // a cancelled lookup
constexpr int WSAHOST_NOT_FOUND_CODE = 11001;
constexpr int WSATRY_AGAIN_CODE = 11002;
constexpr int WSANO_RECOVERY_CODE = 11003;
constexpr int WSANO_DATA_CODE = 11004;         // a name without an IPv4 address

// Message number of an asynchronous lookup's completion (WM_USER + 2).
constexpr unsigned LOOKUP_DONE_MESSAGE = 0x0400 + 2;

class WinSock {
public:
    virtual ~WinSock() = default;

    virtual int WSAStartup(std::uint16_t version) = 0; // 0: started
    virtual int WSACleanup() = 0;
    // Network byte order; INADDR_NONE_VALUE when the text is not a dotted address.
    virtual std::uint32_t inet_addr(const QString& text) = 0;
    virtual QString inet_ntoa(std::uint32_t address) = 0;
    // The first IPv4 address of the name, network byte order; false when nothing is found.
    virtual bool gethostbyname(const QString& name, std::uint32_t& address) = 0;
    // The registered name of the address; false when there is none.
    virtual bool gethostbyaddr(std::uint32_t address, QString& name) = 0;
    // Starts a lookup whose completion is delivered to receiver as LOOKUP_DONE_MESSAGE (see engine/Ping.h
    // for how the receiver takes it). Returns the non-zero task handle, or 0 when it cannot start.
    virtual std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                                 char* buffer, int bufferLength) = 0;
    virtual int WSACancelAsyncRequest(std::uintptr_t taskHandle) = 0; // 0: cancelled
    virtual int WSAGetLastError() = 0;
};

} // namespace platform
