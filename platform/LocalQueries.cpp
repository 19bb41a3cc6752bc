/*
 * Answers the station's local questions from the Linux system: its computer name, its IPv4 and
 * IPv6 addresses, its card addresses, and the current user and that user's domain. Interface
 * questions walk the list from getifaddrs and keep entries ordered by interface index, so results
 * follow index order rather than list order. Name questions go through gethostname, the resolver
 * and the password database. SystemLocalQueries is reached only through realService, which keeps
 * one instance for the process.
 */
#include "platform/LocalQueries.h"

#include "platform/HostAddress.h"

#include "platform/Service.h"

#include <QSysInfo>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {

// Each byte becomes two upper-case hex digits joined by hyphens, e.g. {0x00, 0x1a, 0x2b, 0x3c,
// 0x4d, 0x5e} gives "00-1A-2B-3C-4D-5E".
QString MacAddressText(const std::array<std::uint8_t, 6>& bytes)
{
    QStringList parts;
    for (const std::uint8_t byte : bytes)
        parts << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

namespace {

// The longest name the station's NetBIOS-style name can hold.
constexpr int ComputerNameLength = 15;

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

// On failure the list holds null, so every loop over it sees no entries; unique_ptr calls
// freeifaddrs only for a non-null pointer.
InterfaceList systemInterfaces()
{
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0)
        return {nullptr, freeifaddrs};
    return {first, freeifaddrs};
}

bool isLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

QString dottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// The first IPv4 address the resolver gives for name, as the socket library's host look-up would.
bool firstIPv4Address(const QString& name, in_addr& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &results) != 0 || !results)
        return false;
    // Only the first result is kept, and the list is freed after the copy.
    address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
    freeaddrinfo(results);
    return true;
}

// Debian and most Linux systems map their own name to 127.0.1.1, which tells nothing about the
// station's place on the network; the first interface address that is not loopback does.
QString firstInterfaceAddress()
{
    const InterfaceList interfaces = systemInterfaces();
    // Keyed by interface index, so the lowest index wins; try_emplace keeps an interface's first
    // listed address and ignores its later ones.
    std::map<unsigned, in_addr> byIndex;
    for (const ifaddrs* entry = interfaces.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        byIndex.try_emplace(if_nametoindex(entry->ifa_name), address);
    }
    return byIndex.empty() ? QString() : dottedText(byIndex.begin()->second);
}

QString ownHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so a truncated name still
    // ends.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

bool isAccountOfThisStation(const QString& userName)
{
    // Only the local file is read, so an account known solely from another source is not found;
    // "e" opens it close-on-exec.
    std::unique_ptr<FILE, decltype(&fclose)> passwords(fopen("/etc/passwd", "re"), fclose);
    if (!passwords)
        return false;
    const QByteArray wanted = userName.toLocal8Bit();
    while (const passwd* account = fgetpwent(passwords.get())) {
        if (wanted == account->pw_name)
            return true;
    }
    return false;
}

class SystemLocalQueries : public LocalQueries {
public:
    QString QueryComputerName() override
    {
        // Keeps the part before the first dot, upper-cased and cut to 15 characters, e.g.
        // "myhost.example.org" gives "MYHOST".
        return ownHostName().section(QLatin1Char('.'), 0, 0).toUpper().left(ComputerNameLength);
    }

    QString QueryLocalAddress(const QString& HostName) override
    {
        const bool ownName = HostName.isEmpty();
        const QString name = ownName ? ownHostName() : HostName;
        in_addr address{};
        if (name.isEmpty() || !firstIPv4Address(name, address))
            return {};
        // Only the station's own name gets the interface fallback; with no usable interface the
        // loopback address is returned as it is.
        if (ownName && isLoopback(address)) {
            const QString interfaceAddress = firstInterfaceAddress();
            if (!interfaceAddress.isEmpty())
                return interfaceAddress;
        }
        return dottedText(address);
    }

    QString QueryUserName() override
    {
        std::vector<char> buffer(16384);
        passwd account{};
        passwd* found = nullptr;
        // A buffer too small for the entry makes getpwuid_r fail, and the name is then empty.
        if (getpwuid_r(geteuid(), &account, buffer.data(), buffer.size(), &found) != 0 || !found)
            return {};
        return QString::fromLocal8Bit(found->pw_name);
    }

    QString QueryUserDomain() override
    {
        const QString user = QueryUserName();
        // The domain is the computer name only for a user listed in /etc/passwd; any other user,
        // or no user, gives an empty domain.
        if (user.isEmpty() || !isAccountOfThisStation(user))
            return {};
        return QueryComputerName();
    }

    int QueryAdapterAddresses(const QString& MachineName, QStringList& MacAddresses) override
    {
        // Only this station's adapters can be asked for here, which is the only machine the report names.
        Q_UNUSED(MachineName);
        MacAddresses.clear();
        const InterfaceList interfaces = systemInterfaces();
        std::map<int, QString> byIndex;
        for (const ifaddrs* entry = interfaces.get(); entry; entry = entry->ifa_next) {
            // A card that is switched off is left out, as the system leaves out a disabled adapter; one
            // without a cable or a link is still the station's card.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK)
                || !(entry->ifa_flags & IFF_UP))
                continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            std::array<std::uint8_t, 6> bytes{};
            if (link->sll_halen != bytes.size())
                continue; // tunnels and other links without a card address
            std::copy_n(link->sll_addr, bytes.size(), bytes.begin());
            // One address per interface index; the map's order gives the list in index order.
            byIndex.try_emplace(link->sll_ifindex, MacAddressText(bytes));
        }
        for (const auto& [index, text] : byIndex)
            MacAddresses << text;
        // The count always equals the number of entries just put in MacAddresses.
        return static_cast<int>(MacAddresses.size());
    }

    QStringList QueryLocalAddresses6() override
    {
        const InterfaceList interfaces = systemInterfaces();
        std::multimap<unsigned, QString> byIndex; // an interface's addresses in the order the system lists them
        for (const ifaddrs* entry = interfaces.get(); entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6 || (entry->ifa_flags & IFF_LOOPBACK)
                || !(entry->ifa_flags & IFF_UP))
                continue;
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            HostAddress address;
            address.family = AddressFamily::IPv6;
            std::copy_n(ipv6->sin6_addr.s6_addr, address.bytes.size(), address.bytes.begin());
            address.scopeId = ipv6->sin6_scope_id;
            // Equal keys keep their insertion order in a multimap, so one interface's addresses
            // stay in system order while interfaces follow their index.
            byIndex.emplace(if_nametoindex(entry->ifa_name), addressText(address));
        }
        QStringList addresses;
        for (const auto& [index, text] : byIndex)
            addresses << text;
        return addresses;
    }
};

} // namespace

template <>
LocalQueries& realService<LocalQueries>()
{
    // Built on first call and shared by every caller afterwards.
    static SystemLocalQueries queries;
    return queries;
}

} // namespace platform
