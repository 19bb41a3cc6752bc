#pragma once

#include "platform/HostAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The ICMP echo library "icmp.dll": three operations of a library loaded at run time. The engine
// reaches them only through IcmpLibraryLoader, so that a missing library or operation keeps its
// meaning and a test can put a fake library in its place.
//
// On Linux the library is our own: IcmpCreateFile (Icmp6CreateFile for ICMPv6) opens an unprivileged
// ICMP datagram socket, or a raw ICMP socket where those are not allowed; IcmpSendEcho (Icmp6SendEcho2)
// sends one echo request and waits for its answer.
namespace platform {

// IP_OPTION_INFORMATION and ICMP_ECHO_REPLY as the 32-bit platform lays them out.
struct IP_OPTION_INFORMATION32 {
    std::uint8_t Ttl;
    std::uint8_t Tos;
    std::uint8_t Flags;
    std::uint8_t OptionsSize;
    std::uint32_t OptionsData;
};
struct ICMP_ECHO_REPLY32 {
    std::uint32_t Address; // network byte order: who answered (the reporting router for an ICMP error)
    std::uint32_t Status;  // an IP_STATUS code
    std::uint32_t RoundTripTime; // milliseconds
    std::uint16_t DataSize;
    std::uint16_t Reserved;
    // A 64-bit process cannot keep a pointer in 32 bits: this is the offset of the reply's data from
    // the start of the reply buffer, 0 when there is none.
    std::uint32_t Data;
    IP_OPTION_INFORMATION32 Options;
};
static_assert(sizeof(IP_OPTION_INFORMATION32) == 8);
static_assert(sizeof(ICMP_ECHO_REPLY32) == 28);
static_assert(offsetof(ICMP_ECHO_REPLY32, DataSize) == 12);
static_assert(offsetof(ICMP_ECHO_REPLY32, Options) == 20);

// The IP_STATUS codes of an echo. A type of their own: the lookup errors of WinSock.h share some of
// their numbers (11001 to 11004), and neither may stand for the other.
enum class IpStatus : std::uint32_t {
    IP_SUCCESS = 0,
    IP_BUF_TOO_SMALL = 11001,
    IP_DEST_NET_UNREACHABLE = 11002,
    IP_DEST_HOST_UNREACHABLE = 11003,
    IP_DEST_PROT_UNREACHABLE = 11004,
    IP_DEST_PORT_UNREACHABLE = 11005,
    IP_NO_RESOURCES = 11006,
    IP_BAD_OPTION = 11007,
    IP_HW_ERROR = 11008,
    IP_PACKET_TOO_BIG = 11009,
    IP_REQ_TIMED_OUT = 11010,
    IP_BAD_REQ = 11011,
    IP_BAD_ROUTE = 11012,
    IP_TTL_EXPIRED_TRANSIT = 11013,
    IP_TTL_EXPIRED_REASSEM = 11014,
    IP_PARAM_PROBLEM = 11015,
    IP_SOURCE_QUENCH = 11016,
    IP_OPTION_TOO_BIG = 11017,
    IP_BAD_DESTINATION = 11018,
    IP_ADDR_DELETED = 11019,
    IP_SPEC_MTU_CHANGE = 11020,
    IP_MTU_CHANGE = 11021,
    IP_GENERAL_FAILURE = 11050,
    IP_PENDING = 11255,
};

// The "don't fragment" bit of IP_OPTION_INFORMATION32::Flags.
constexpr std::uint8_t IP_FLAG_DF = 0x02;

using IcmpHandle = std::uintptr_t;
constexpr IcmpHandle INVALID_ICMP_HANDLE = ~IcmpHandle{0};

// The last error of a create that failed because this user may open neither an unprivileged echo
// socket nor a raw one (ERROR_ACCESS_DENIED).
constexpr std::uint32_t ICMP_ACCESS_DENIED = 5;

// The loaded library with its three operations; destroying it unloads the library.
class IcmpLibrary {
public:
    virtual ~IcmpLibrary() = default;

    // INVALID_ICMP_HANDLE when no handle can be had; the last error then says why (ICMP_ACCESS_DENIED).
    virtual IcmpHandle IcmpCreateFile() = 0;
    virtual IcmpHandle Icmp6CreateFile() = 0;
    virtual void IcmpCloseHandle(IcmpHandle handle) = 0;
    // Sends one echo request and waits up to timeoutMs. Returns the number of reply records written to
    // replyBuffer, 0 on failure with the IP_STATUS code as the last error (and in the record's Status).
    virtual std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destinationAddress, const void* requestData,
                                       std::uint16_t requestSize, const IP_OPTION_INFORMATION32& requestOptions,
                                       void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) = 0;
    // The same over ICMPv6, on a handle of Icmp6CreateFile: the reply record has the same form, its
    // Address 0 (it cannot hold an IPv6 address) and its Options the hop limit as Ttl.
    virtual std::uint32_t Icmp6SendEcho2(IcmpHandle handle, const HostAddress& destination, const void* requestData,
                                         std::uint16_t requestSize, const IP_OPTION_INFORMATION32& requestOptions,
                                         void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) = 0;
};

// The two ways loading can fail: no library, or a library without one of the three operations.
enum class IcmpLoadFailure { None, LibraryNotFound, OperationsNotFound };

struct LoadedIcmpLibrary {
    std::unique_ptr<IcmpLibrary> library; // null when loading failed
    IcmpLoadFailure failure = IcmpLoadFailure::None;
};

// Loads "icmp.dll" and finds its three operations, as LoadLibrary and GetProcAddress do.
class IcmpLibraryLoader {
public:
    virtual ~IcmpLibraryLoader() = default;

    virtual LoadedIcmpLibrary LoadIcmpLibrary() = 0;
};

// The calling thread's last-error value, as GetLastError and SetLastError.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

} // namespace platform
