#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// An address of either family, as the echo and the name services pass it, and the texts it is shown
// and typed as.
namespace platform {

enum class AddressFamily : std::uint8_t { IPv4, IPv6 };

// Which family a name is looked up in: the user's setting "Protocole".
enum class FamilyChoice : std::uint8_t {
    Automatic, // the first address the resolver orders first, whatever its family
    IPv4,
    IPv6,
};

struct HostAddress {
    AddressFamily family = AddressFamily::IPv4;
    std::array<std::uint8_t, 16> bytes{}; // network byte order; an IPv4 address fills the first 4
    std::uint32_t scopeId = 0;            // the interface of a link-local IPv6 address, 0 for none

    static HostAddress fromIpv4(std::uint32_t networkOrder);
    // Network byte order; 0 for an IPv6 address.
    std::uint32_t ipv4() const;

    friend bool operator==(const HostAddress&, const HostAddress&) = default;
};

// The IPv6 address that text stands for: a literal with or without brackets ("[2001:db8::2]"), with a
// zone index after "%" for a link-local address (an interface name or number: "fe80::1%eth0"). An
// IPv4-mapped literal ("::ffff:192.0.2.2") stands for its IPv4 address. Nothing for any other text, a
// zone on an address that has no use for one, or an interface that does not exist.
std::optional<HostAddress> ipv6Literal(const QString& text);

// The text an address is shown as: dotted IPv4, or IPv6 in its short form (RFC 5952) with "%" and the
// interface name of a link-local address, so that the text reads back as the same address.
QString addressText(const HostAddress& address);

} // namespace platform
