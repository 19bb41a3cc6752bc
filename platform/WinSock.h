#pragma once

#include "platform/Service.h"

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QString>

#include <cstdint>

class QObject;

// The Windows Sockets 1.1 name services the echo engine and the run rely on, with their Winsock
// meanings and error codes, on the Linux resolver.
namespace platform {

constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// Winsock error codes that reach the program.
constexpr int WSAEINTR_CODE = 10004;           // a cancelled lookup
constexpr int WSAEINVAL_CODE = 10022;          // no receiver to post to, or no such lookup to cancel
constexpr int WSAENOBUFS_CODE = 10055;         // the host entry does not fit the caller's buffer
constexpr int WSAHOST_NOT_FOUND_CODE = 11001;
constexpr int WSATRY_AGAIN_CODE = 11002;
constexpr int WSANO_RECOVERY_CODE = 11003;
constexpr int WSANO_DATA_CODE = 11004;         // a name without an IPv4 address

// Message number of an asynchronous lookup's completion (WM_USER + 2).
constexpr unsigned LOOKUP_DONE_MESSAGE = 0x0400 + 2;

// A window message posted to a QObject: how an asynchronous lookup's completion reaches its receiver
// through the event loop. For a lookup, wParam is the task handle and lParam carries the error code in
// its high 16 bits; the addresses found travel beside them.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::uint32_t lParam,
                       QList<std::uint32_t> addresses);
    static QEvent::Type eventType();

    const unsigned message;
    const std::uintptr_t wParam;
    const std::uint32_t lParam;
    const QList<std::uint32_t> addresses; // network byte order; empty unless the lookup found the name
};

// The lParam of a lookup's completion.
constexpr std::uint32_t lookupDoneLParam(int error)
{
    return std::uint32_t(error) << 16;
}

// Keeps of a lookup's addresses those that a host entry of bufferLength bytes holds with the name, laid
// out as the platform lays it out. The lookup's error: WSAENOBUFS_CODE when not even one fits, else 0.
int fitHostEntry(QList<std::uint32_t>& addresses, const QByteArray& name, int bufferLength);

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
    // The registered name of the address (network byte order); false when there is none.
    virtual bool gethostbyaddr(std::uint32_t address, QString& name) = 0;
    // Starts a lookup of name. Its completion is posted to receiver as a WindowMessageEvent carrying
    // message, after this call has returned, with the name's IPv4 addresses on error 0: as many as a
    // host entry of bufferLength bytes holds. Returns the non-zero task handle, or 0 when the lookup
    // cannot start (WSAGetLastError tells why).
    virtual std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                                 int bufferLength) = 0;
    // 0: cancelled, no completion will be posted. Otherwise SOCKET_ERROR (-1), WSAGetLastError tells why.
    virtual int WSACancelAsyncRequest(std::uintptr_t taskHandle) = 0;
    virtual int WSAGetLastError() = 0;
};

// The sockets in use: the real ones, or the fake a test put in their place.
inline WinSock& winsock()
{
    return Service<WinSock>::current();
}

} // namespace platform
