#pragma once

#include "platform/HostAddress.h"
#include "platform/Service.h"

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class QObject;

// The Windows Sockets 1.1 name services the echo engine and the run rely on, with their Winsock
// meanings and error codes, on the Linux resolver; beside them, IPv6 literals and names looked up in
// the family the user chose.
namespace platform {

constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// The Winsock error codes that reach the program. A type of their own: the lookup errors 11001 to 11004
// share their numbers with echo statuses (IpStatus), and neither may stand for the other.
enum class WinsockError : int {
    None = 0,
    WSAEINTR = 10004,          // a cancelled lookup
    WSAEINVAL = 10022,         // no receiver to post to, or no such lookup to cancel
    WSAENOBUFS = 10055,        // the host entry does not fit the caller's buffer
    WSANOTINITIALISED = 10093, // a clean-up without a start-up
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,        // a name without an address of the family asked for
};

// The number an error is shown and reported by ("error #%d", the lookup event's Error).
constexpr int errorNumber(WinsockError error)
{
    return static_cast<int>(error);
}

// Message number of an asynchronous lookup's completion (WM_USER + 2).
constexpr unsigned LOOKUP_DONE_MESSAGE = 0x0400 + 2;
// Message number of an asynchronous reverse lookup's completion (WM_USER + 3).
constexpr unsigned NAME_LOOKUP_DONE_MESSAGE = 0x0400 + 3;

// A window message posted to a QObject: how an asynchronous lookup's completion reaches its receiver
// through the event loop. For a lookup, wParam is the task handle and lParam carries the error code in
// its high 16 bits; the addresses found, or the name of a reverse lookup, travel beside them.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::uint32_t lParam,
                       QList<HostAddress> addresses, QString name = {});
    static QEvent::Type eventType();

    const unsigned message;
    const std::uintptr_t wParam;
    const std::uint32_t lParam;
    const QList<HostAddress> addresses; // all of one family; empty unless the lookup found the name
    const QString name;                 // the host's name, when a reverse lookup found one
};

// The lParam of a lookup's completion.
constexpr std::uint32_t lookupDoneLParam(WinsockError error)
{
    return std::uint32_t(errorNumber(error)) << 16;
}

// Keeps of a lookup's addresses those that a host entry of bufferLength bytes holds with the name, laid
// out as the platform lays it out. The lookup's error: WSAENOBUFS when not even one fits, else None.
WinsockError fitHostEntry(QList<HostAddress>& addresses, const QByteArray& name, int bufferLength);

class WinSock {
public:
    virtual ~WinSock() = default;

    virtual int WSAStartup(std::uint16_t version) = 0; // 0: started
    virtual int WSACleanup() = 0;
    // Network byte order; INADDR_NONE_VALUE when the text is not a dotted address.
    virtual std::uint32_t inet_addr(const QString& text) = 0;
    virtual QString inet_ntoa(std::uint32_t address) = 0;
    // The first address of the name that addressesOfChoice keeps; false when there is none.
    virtual bool gethostbyname(const QString& name, FamilyChoice family, HostAddress& address) = 0;
    // The registered name of the address; false when there is none.
    virtual bool gethostbyaddr(const HostAddress& address, QString& name) = 0;
    // Starts a lookup of name. Its completion is posted to receiver as a WindowMessageEvent carrying
    // message, after this call has returned, with the name's addresses on error 0: those that
    // addressesOfChoice keeps, as many as a host entry of bufferLength bytes holds. Returns the non-zero
    // task handle, or 0 when the lookup cannot start (WSAGetLastError tells why).
    virtual std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                                 FamilyChoice family, int bufferLength) = 0;
    // Starts a reverse lookup of address, the asynchronous gethostbyaddr. Its completion is posted to
    // receiver as a WindowMessageEvent carrying message, after this call has returned, with the task
    // handle, the error code in the high 16 bits of lParam and, on error 0, the name. Returns the
    // non-zero task handle, or 0 when the lookup cannot start.
    virtual std::uintptr_t WSAAsyncGetHostByAddr(QObject* receiver, unsigned message, const HostAddress& address) = 0;
    // Either lookup: 0: cancelled, no completion will be posted. Otherwise SOCKET_ERROR (-1), WSAGetLastError tells why.
    virtual int WSACancelAsyncRequest(std::uintptr_t taskHandle) = 0;
    virtual WinsockError WSAGetLastError() = 0;
};

// The sockets in use: the real ones, or the fake a test put in their place.
inline WinSock& winsock()
{
    return Service<WinSock>::current();
}

// The address that text is the literal of: dotted IPv4 text as inet_addr reads it, or an IPv6 literal
// (ipv6Literal). Nothing for a name, nor for the dotted text of INADDR_NONE, which inet_addr cannot
// tell from no address.
std::optional<HostAddress> literalAddress(const QString& text);

// The text of an address: dotted IPv4 text as inet_ntoa gives it, or the IPv6 text of addressText.
QString literalText(const HostAddress& address);

// The addresses of a lookup that the family choice keeps, in the resolver's order: the first of the
// family chosen (under FamilyChoice::Automatic, the first of all), then the others of its family. Empty
// when none is of the family chosen.
QList<HostAddress> addressesOfChoice(const QList<HostAddress>& resolverOrder, FamilyChoice family);

} // namespace platform
