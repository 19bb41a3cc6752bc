/*
 * Sends ICMP echo requests to one host through an echo library that the platform service supplies,
 * and keeps the outcome of the latest one. Construction starts Winsock, loads the library and
 * opens the IPv4 handle; release undoes each step that succeeded. Ping waits on the library's
 * send. StartPing instead hands a request to a ProbeEngine, whose finished signal reaches
 * passFinished from the event loop. Both paths resolve the target lazily, since setAddress and
 * setFamily clear resolved_. Both fill reply_ and statusCode_ and call OnEchoRequest and
 * OnEchoReply. pass_ names the engine probe in flight, and every new pass abandons the one before
 * it.
 */
#include "engine/Icmp.h"

#include "platform/Service.h"
#include "platform/WinSock.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

platform::IcmpLibraryLoader& icmpLibraries()
{
    return platform::Service<platform::IcmpLibraryLoader>::current();
}

// The library, or the failure's TICMPException.
std::unique_ptr<platform::IcmpLibrary> loadIcmpLibrary()
{
    // Each failure the loader reports becomes its own exception text; otherwise the loaded library
    // is handed over.
    platform::LoadedIcmpLibrary loaded = icmpLibraries().LoadIcmpLibrary();
    if (loaded.failure == platform::IcmpLoadFailure::LibraryNotFound)
        throw TICMPException(QStringLiteral("Unable to register icmp.dll"));
    if (loaded.failure == platform::IcmpLoadFailure::OperationsNotFound)
        throw TICMPException(QStringLiteral("Error loading dll functions"));
    return std::move(loaded.library);
}

constexpr std::int32_t LargestRequestSize = 0xFFFF;

} // namespace

// Any code outside the table falls to the default branch; for example, 12345 gives "ICMP error
// #12345".
QString IcmpStatusText(platform::IpStatus code)
{
    switch (code) {
    case platform::IpStatus::IP_SUCCESS: return QStringLiteral("No error");
    case platform::IpStatus::IP_BUF_TOO_SMALL: return QStringLiteral("Buffer too small");
    case platform::IpStatus::IP_DEST_NET_UNREACHABLE: return QStringLiteral("Destination network unreachable");
    case platform::IpStatus::IP_DEST_HOST_UNREACHABLE: return QStringLiteral("Destination host unreachable");
    case platform::IpStatus::IP_DEST_PROT_UNREACHABLE: return QStringLiteral("Destination protocol unreachable");
    case platform::IpStatus::IP_DEST_PORT_UNREACHABLE: return QStringLiteral("Destination port unreachable");
    case platform::IpStatus::IP_NO_RESOURCES: return QStringLiteral("No resources");
    case platform::IpStatus::IP_BAD_OPTION: return QStringLiteral("Bad option");
    case platform::IpStatus::IP_HW_ERROR: return QStringLiteral("Hardware error");
    case platform::IpStatus::IP_PACKET_TOO_BIG: return QStringLiteral("Packet too big");
    case platform::IpStatus::IP_REQ_TIMED_OUT: return QStringLiteral("Request timed out");
    case platform::IpStatus::IP_BAD_REQ: return QStringLiteral("Bad request");
    case platform::IpStatus::IP_BAD_ROUTE: return QStringLiteral("Bad route");
    case platform::IpStatus::IP_TTL_EXPIRED_TRANSIT: return QStringLiteral("TTL expired in transit");
    case platform::IpStatus::IP_TTL_EXPIRED_REASSEM: return QStringLiteral("TTL expired in reassembly");
    case platform::IpStatus::IP_PARAM_PROBLEM: return QStringLiteral("Parameter problem");
    case platform::IpStatus::IP_SOURCE_QUENCH: return QStringLiteral("Source quench");
    case platform::IpStatus::IP_OPTION_TOO_BIG: return QStringLiteral("Option too big");
    case platform::IpStatus::IP_BAD_DESTINATION: return QStringLiteral("Bad Destination");
    case platform::IpStatus::IP_ADDR_DELETED: return QStringLiteral("Address deleted");
    case platform::IpStatus::IP_SPEC_MTU_CHANGE: return QStringLiteral("Spec MTU change");
    case platform::IpStatus::IP_MTU_CHANGE: return QStringLiteral("MTU change");
    case platform::IpStatus::IP_GENERAL_FAILURE: return QStringLiteral("General failure");
    case platform::IpStatus::IP_PENDING: return QStringLiteral("Pending");
    default: return QStringLiteral("ICMP error #") + QString::number(std::uint32_t(code));
    }
}

// winsockStarted_ is set only after Winsock starts. The catch-all then lets release undo exactly
// what was acquired before the exception goes on to the caller.
TICMP::TICMP()
{
    try {
        if (platform::winsock().WSAStartup(0x0101) != 0)
            throw TICMPException(QStringLiteral("Error initialising Winsock"));
        winsockStarted_ = true;
        library_ = loadIcmpLibrary();
        icmpHandle_ = library_->IcmpCreateFile();
        if (icmpHandle_ == platform::INVALID_ICMP_HANDLE) {
            // Access denied is told apart by the last error, so callers can name a setting the
            // user can change.
            if (platform::GetLastError() == platform::ICMP_ACCESS_DENIED)
                throw TICMPAccessDenied(QStringLiteral("Unable to get ping handle"));
            throw TICMPException(QStringLiteral("Unable to get ping handle"));
        }
    } catch (...) {
        release();
        throw;
    }
}

TICMP::~TICMP()
{
    release();
}

// Called on a failed construction and again by the destructor. The handles are closed while the
// library that closes them is still loaded. Everything is reset afterwards, so a second call does
// nothing.
void TICMP::release()
{
    for (platform::IcmpHandle* handle : {&icmpHandle_, &icmp6Handle_}) {
        if (*handle != platform::INVALID_ICMP_HANDLE)
            library_->IcmpCloseHandle(*handle);
        *handle = platform::INVALID_ICMP_HANDLE;
    }
    library_.reset();
    // A start-up that failed is not ours to clean up: it would undo another user's start-up.
    if (winsockStarted_)
        platform::winsock().WSACleanup();
    winsockStarted_ = false;
}

// Setting the same address keeps the earlier resolution; any other value makes the next pass
// resolve again.
void TICMP::setAddress(const QString& value)
{
    if (value == address_)
        return;
    address_ = value;
    resolved_ = false;
}

void TICMP::setFamily(platform::FamilyChoice value)
{
    // A name resolved in another family is another target.
    if (value != family_)
        resolved_ = false;
    family_ = value;
}

QString TICMP::StatusText() const
{
    return IcmpStatusText(statusCode_);
}

void TICMP::display(const QString& message)
{
    if (OnDisplay)
        OnDisplay(this, message);
}

// A literal address needs no lookup. On a failed lookup the target becomes INADDR_NONE, which the
// next pass refuses. resolved_ stays false, so the following pass tries again, and destAddrText_
// keeps its earlier text.
void TICMP::resolveAddress()
{
    if (const std::optional<platform::HostAddress> literal = platform::literalAddress(address_)) {
        destAddr_ = *literal;
    } else if (!platform::winsock().gethostbyname(address_, family_, destAddr_)) {
        destAddr_ = platform::HostAddress::fromIpv4(platform::INADDR_NONE_VALUE);
        display(QStringLiteral("Unable to resolve ") + address_);
        return;
    }
    destAddrText_ = platform::literalText(destAddr_);
    resolved_ = true;
}

// INADDR_NONE, which a name may also resolve to, is no host.
bool TICMP::destinationIsNone() const
{
    return destAddr_ == platform::HostAddress::fromIpv4(platform::INADDR_NONE_VALUE);
}

// Abandoning first keeps a StartPing in flight from overwriting this outcome later. An
// unresolvable target returns 0 with IP_BAD_DESTINATION and calls neither OnEchoRequest nor
// OnEchoReply.
std::int32_t TICMP::Ping()
{
    AbandonPing();
    roundTripTimeUs_ = -1;
    statusCode_ = platform::IpStatus::IP_SUCCESS;
    if (!resolved_)
        resolveAddress();
    if (destinationIsNone()) {
        statusCode_ = platform::IpStatus::IP_BAD_DESTINATION;
        display(QStringLiteral("Invalid host address"));
        return 0;
    }
    return sendEcho();
}

std::int32_t TICMP::sendEcho()
{
    // A size the 16-bit request length cannot carry, or a negative timeout that the library would read
    // as some 49 days, is refused before anything is allocated or sent: a failed echo, "Bad request".
    const bool badRequest = size_ < 0 || size_ > LargestRequestSize || timeout_ < 0;
    // A bad request still runs the same path with zero-size buffers, so both callbacks fire and
    // report 0.
    const std::size_t size = badRequest ? 0 : std::size_t(size_);

    const auto requestData = std::make_unique<char[]>(size);
    // The data is spaces with the sentence at its start, cut to the size. At the default 56 that
    // is 45 sentence characters and 11 spaces; a size of 10 gives the sentence's first 10
    // characters.
    std::memset(requestData.get(), ' ', size);
    std::memcpy(requestData.get(), PayloadSentence, std::min(size, sizeof PayloadSentence - 1));
    // Room for one reply record followed by the echoed data. Only the record part is zeroed, and
    // send copies that part into reply_.
    const std::size_t replySize = size + sizeof(TIcmpEchoReply);
    const auto replyBuffer = std::make_unique<char[]>(replySize);
    std::memset(replyBuffer.get(), 0, sizeof(TIcmpEchoReply));

    if (OnEchoRequest)
        OnEchoRequest(this);

    std::int32_t result = 0;
    if (badRequest) {
        reply_ = TIcmpEchoReply{};
        reply_.Status = std::uint32_t(platform::IpStatus::IP_BAD_REQ);
        statusCode_ = platform::IpStatus::IP_BAD_REQ;
    } else {
        result = send(requestData.get(), size, replyBuffer.get(), replySize);
    }

    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}

std::int32_t TICMP::send(const char* requestData, std::size_t size, char* replyBuffer, std::size_t replySize)
{
    TIpOptionInformation options{};
    // Only the low byte of TTL and Flags is sent; a TTL of 300 goes out as 44.
    options.Ttl = static_cast<std::uint8_t>(ttl_ & 0xFF);
    options.Flags = static_cast<std::uint8_t>(flags_ & 0xFF);
    // The size fits 16 bits because sendEcho refuses anything above LargestRequestSize.
    const auto requestSize = static_cast<std::uint16_t>(size);
    const auto replyLength = static_cast<std::uint32_t>(replySize);
    const auto timeoutMs = static_cast<std::uint32_t>(timeout_);
    std::int32_t result = 0;
    if (destAddr_.family == platform::AddressFamily::IPv4) {
        result = static_cast<std::int32_t>(library_->IcmpSendEcho(icmpHandle_, destAddr_.ipv4(), requestData,
                                                                  requestSize, options, replyBuffer, replyLength,
                                                                  timeoutMs));
    } else {
        if (icmp6Handle_ == platform::INVALID_ICMP_HANDLE)
            icmp6Handle_ = library_->Icmp6CreateFile();
        // Without an ICMPv6 handle the library fails the send as for any handle it does not know.
        result = static_cast<std::int32_t>(library_->Icmp6SendEcho2(icmp6Handle_, destAddr_, requestData, requestSize,
                                                                    options, replyBuffer, replyLength, timeoutMs));
    }
    // Both branches take the status from the last error after the send.
    statusCode_ = platform::IpStatus(platform::GetLastError());
    std::memcpy(&reply_, replyBuffer, sizeof reply_);
    return result;
}

// The checks run in order: abandon the pass in flight, resolve, refuse INADDR_NONE with a message,
// then refuse a bad size or timeout without one. Each refusal comes before OnEchoRequest, as do
// the all-zero target below and a send the engine refuses.
bool TICMP::StartPing()
{
    AbandonPing();
    statusCode_ = platform::IpStatus::IP_SUCCESS;
    if (!resolved_)
        resolveAddress();
    if (destinationIsNone()) {
        display(QStringLiteral("Invalid host address"));
        return refusePass();
    }
    if (size_ < 0 || size_ > LargestRequestSize || timeout_ < 0)
        return refusePass();

    ProbeRequest request;
    request.target = destAddr_;
    // The same data as sendEcho builds: spaces with the sentence at the start.
    request.data = QByteArray(size_, ' ');
    request.data.replace(0, std::min<qsizetype>(size_, sizeof PayloadSentence - 1),
                         QByteArray(PayloadSentence, std::min<qsizetype>(size_, sizeof PayloadSentence - 1)));
    request.ttl = static_cast<std::uint8_t>(ttl_ & 0xFF);
    // Only the DF bit of Flags is kept for the engine.
    request.dontFragment = (flags_ & platform::IP_FLAG_DF) != 0;
    request.timeoutMs = timeout_;
    // The engine is made once and owned as this object's child. Its results are matched against
    // pass_, so those of abandoned or replaced passes are dropped.
    if (engine_ == nullptr) {
        engine_ = new ProbeEngine(this);
        QObject::connect(engine_, &ProbeEngine::finished, this, [this](const ProbeResult& result) {
            if (result.probe == pass_)
                passFinished(result);
        });
    }
    // 0.0.0.0 (::) would reach this host itself, and no answer could match: refused before anything.
    if (destAddr_.bytes == platform::HostAddress{}.bytes)
        return refusePass();
    if (OnEchoRequest)
        OnEchoRequest(this);
    // OnEchoRequest has already fired when the engine refuses, but no OnEchoReply follows.
    const ProbeSent sent = engine_->send(request);
    if (!sent)
        return refusePass();
    pass_ = sent.probe;
    roundTripTimeUs_ = -1;
    return true;
}

void TICMP::AbandonPing()
{
    // pass_ goes to 0 whether or not there is an engine, so no later result can match it.
    if (pass_ != 0 && engine_)
        engine_->abandon(pass_);
    pass_ = 0;
}

// A pass that cannot go is a failed one that names its cause: nothing of an earlier reply stays.
bool TICMP::refusePass()
{
    statusCode_ = platform::IpStatus::IP_BAD_DESTINATION;
    reply_ = TIcmpEchoReply{};
    reply_.Status = std::uint32_t(statusCode_);
    roundTripTimeUs_ = -1;
    return false;
}

// pass_ is cleared before OnEchoReply, so the handler can start the next pass. The round trip goes
// to whole milliseconds in the record; for example, 1500 µs gives 1, and a negative value gives 0.
void TICMP::passFinished(const ProbeResult& result)
{
    pass_ = 0;
    const bool answered = result.outcome == ProbeOutcome::Answered;
    reply_ = TIcmpEchoReply{};
    reply_.Address = result.responder.ipv4();
    reply_.Status = std::uint32_t(result.status);
    reply_.RoundTripTime = result.rttUs < 0 ? 0 : std::uint32_t(result.rttUs / 1000);
    if (answered) {
        reply_.DataSize = result.dataSize;
        // The data is placed after the record, as in the buffer that the synchronous send fills.
        reply_.Data = result.dataSize > 0 ? std::uint32_t(sizeof(TIcmpEchoReply)) : 0;
        reply_.Options.Ttl = result.replyTtl;
    }
    statusCode_ = result.status;
    roundTripTimeUs_ = result.rttUs;
    if (OnEchoReply)
        OnEchoReply(this, answered ? 1 : 0);
}
