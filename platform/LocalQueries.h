#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The station's own network identity: names, address and network card addresses. Every query gives
// empty text (or leaves the list empty) when the system cannot answer; none of them raises an error.
namespace platform {

class LocalQueries {
public:
    virtual ~LocalQueries() = default;

    // The host name's first label in upper case, at most 15 characters (a NetBIOS-style name).
    virtual QString QueryComputerName() = 0;
    // The first IPv4 address of HostName, dotted; empty HostName means this station's own name.
    // Where the own name only gives a loopback address, the first non-loopback interface address.
    virtual QString QueryLocalAddress(const QString& HostName) = 0;
    // The account name of the effective user.
    virtual QString QueryUserName() = 0;
    // The domain that holds the user's account: the computer name for an account of this station.
    virtual QString QueryUserDomain() = 0;
    // Clears MacAddresses, then appends the hardware address of each network adapter of the station
    // that is switched on (loopback left out) in interface-index order, in the form of
    // MacAddressText. Gives the count.
    virtual int QueryAdapterAddresses(const QString& MachineName, QStringList& MacAddresses) = 0;
    // The IPv6 addresses of the station's interfaces that are switched on (loopback left out), in
    // interface-index order, as addressText shows them (a link-local one with its interface).
    virtual QStringList QueryLocalAddresses6() = 0;
};

// Six address bytes as two upper-case hexadecimal digits each, joined by "-": 00-0C-29-3A-5B-7F.
QString MacAddressText(const std::array<std::uint8_t, 6>& bytes);

} // namespace platform
