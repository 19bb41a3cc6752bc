/*
 * Turns HostAddress values into the socket library's binary and text forms and back. ipv6Literal
 * checks the text, strips optional brackets, splits off a "%" zone, parses the rest with
 * inet_pton, and turns the zone into an interface number. addressText reverses this with inet_ntop
 * and if_indextoname. IPv4 values are 32-bit words in network order, copied unchanged into the
 * first four bytes.
 */
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool isAscii(const QString& text)
{
    // A NUL would end the C string given to inet_pton early, and a non-ASCII character would not
    // survive toLatin1.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; });
}

// The interface a zone index names: its name or its number; 0 when there is none such.
std::uint32_t interfaceOfZone(const QString& zone)
{
    bool isNumber = false;
    // A numeric zone only counts when if_indextoname finds that interface; 0 never does.
    const std::uint32_t number = zone.toUInt(&isNumber);
    if (isNumber) {
        char name[IF_NAMESIZE] = {};
        return number != 0 && ::if_indextoname(number, name) ? number : 0;
    }
    // IF_NAMESIZE includes the terminator, so a name of that length or longer cannot be an
    // interface.
    return zone.isEmpty() || zone.size() >= IF_NAMESIZE ? 0 : ::if_nametoindex(zone.toLatin1().constData());
}

} // namespace

HostAddress HostAddress::fromIpv4(std::uint32_t networkOrder)
{
    HostAddress address;
    std::memcpy(address.bytes.data(), &networkOrder, sizeof networkOrder);
    return address;
}

std::uint32_t HostAddress::ipv4() const
{
    std::uint32_t networkOrder = 0;
    if (family == AddressFamily::IPv4)
        std::memcpy(&networkOrder, bytes.data(), sizeof networkOrder);
    return networkOrder;
}

std::optional<HostAddress> ipv6Literal(const QString& text)
{
    if (!isAscii(text))
        return std::nullopt;
    QString literal = text;
    // Brackets must come as a pair: "[::1" and "::1]" are refused.
    if (literal.startsWith(QLatin1Char('[')) != literal.endsWith(QLatin1Char(']')))
        return std::nullopt;
    if (literal.startsWith(QLatin1Char('[')))
        literal = literal.mid(1, literal.size() - 2);
    const qsizetype percent = literal.indexOf(QLatin1Char('%'));
    const QString zone = percent < 0 ? QString() : literal.mid(percent + 1);
    in6_addr parsed{};
    // With no "%", left(-1) keeps the whole text; "fe80::1%eth0" gives "fe80::1" here and zone
    // "eth0".
    if (::inet_pton(AF_INET6, literal.left(percent).toLatin1().constData(), &parsed) != 1)
        return std::nullopt;

    HostAddress address;
    if (IN6_IS_ADDR_V4MAPPED(&parsed)) {
        if (percent >= 0)
            return std::nullopt;
        // The last four bytes of a mapped address are the IPv4 address; family stays IPv4.
        std::memcpy(address.bytes.data(), &parsed.s6_addr[12], 4);
        return address;
    }
    address.family = AddressFamily::IPv6;
    std::memcpy(address.bytes.data(), parsed.s6_addr, sizeof parsed.s6_addr);
    if (percent >= 0) {
        // A zone says which link a link-local address is on; any other address is the same everywhere.
        if (!IN6_IS_ADDR_LINKLOCAL(&parsed))
            return std::nullopt;
        address.scopeId = interfaceOfZone(zone);
        if (address.scopeId == 0)
            return std::nullopt;
    }
    return address;
}

QString addressText(const HostAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family == AddressFamily::IPv4) {
        ::inet_ntop(AF_INET, address.bytes.data(), text, sizeof text);
        return QString::fromLatin1(text);
    }
    ::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    QString shown = QString::fromLatin1(text);
    char name[IF_NAMESIZE] = {};
    if (address.scopeId != 0)
        shown += QLatin1Char('%') + (::if_indextoname(address.scopeId, name) ? QString::fromLatin1(name)
                                                                              : QString::number(address.scopeId));
    return shown;
}

} // namespace platform
