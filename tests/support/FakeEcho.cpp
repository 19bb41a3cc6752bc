/*
 * Fakes the ICMP echo library and the name services so echo tests run without a network.
 * FakeIcmpLibrary answers both paths the engine can take. One is a blocking send through the
 * Library it hands out, which fills a reply record at once. The other is a probe sent on
 * FakeEchoSockets, answered by queuing an answer that the event loop reads later. Both paths log
 * each send in sent and take their answer from the same queue of scripted outcomes, falling back
 * to defaultOutcome. FakeWinSock resolves from the hosts and names maps; asynchronous lookups wait
 * in pending_ until completed, then post a message event to their receiver.
 */
#include "support/FakeEcho.h"

#include <QCoreApplication>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Parsed with inet_aton, so the result is in network byte order; text it does not accept yields 0.
std::uint32_t dottedToAddress(const QString& dotted)
{
    in_addr address{};
    return ::inet_aton(dotted.toLatin1().constData(), &address) ? address.s_addr : 0;
}

// An IPv6 literal is taken as such; any other text is read as IPv4, so text that is neither
// becomes the IPv4 address 0.
platform::HostAddress addressOfText(const QString& text)
{
    return platform::ipv6Literal(text).value_or(platform::HostAddress::fromIpv4(dottedToAddress(text)));
}

// inet_ntoa writes into a buffer of its own that its next call overwrites, so the text is copied
// into a QString at once.
QString addressToDotted(std::uint32_t address)
{
    in_addr in{};
    in.s_addr = address;
    return QString::fromLatin1(::inet_ntoa(in));
}

} // namespace

FakeEchoOutcome FakeEchoOutcome::answered(std::uint32_t roundTripTimeMs, const QString& from)
{
    FakeEchoOutcome outcome;
    outcome.roundTripTimeMs = roundTripTimeMs;
    outcome.replyAddress = from;
    return outcome;
}

// replies at 0 is what makes the send, or the probe, fail with status.
FakeEchoOutcome FakeEchoOutcome::failed(platform::IpStatus status, std::uint32_t roundTripTimeMs, const QString& from)
{
    FakeEchoOutcome outcome;
    outcome.replies = 0;
    outcome.status = status;
    outcome.roundTripTimeMs = roundTripTimeMs;
    outcome.replyAddress = from;
    return outcome;
}

// The library a load hands out: its operations are the fake's, its lifetime is counted.
class FakeIcmpLibrary::Library : public platform::IcmpLibrary {
public:
    // Each load increments loads and each destruction increments frees, so librariesHeld counts
    // the libraries still alive; the fake must outlive every one of them.
    explicit Library(FakeIcmpLibrary& fake) : fake_(fake) { ++fake_.loads; }
    ~Library() override { ++fake_.frees; }

    platform::IcmpHandle IcmpCreateFile() override
    {
        // The last error is set only on this path; the handle given is the running count of
        // handles created, so handles run 1, 2, 3 and never equal 0.
        if (fake_.createFails) {
            platform::SetLastError(fake_.createError);
            return platform::INVALID_ICMP_HANDLE;
        }
        return static_cast<platform::IcmpHandle>(++fake_.handlesCreated);
    }

    platform::IcmpHandle Icmp6CreateFile() override
    {
        // Fails without setting a last error; otherwise the IPv6 handle comes from the same count
        // as IPv4 ones, and createFails stops it too.
        if (fake_.create6Fails)
            return platform::INVALID_ICMP_HANDLE;
        return IcmpCreateFile();
    }

    void IcmpCloseHandle(platform::IcmpHandle handle) override
    {
        // Neither the invalid handle nor 0 counts, so closing a handle whose creation failed
        // leaves handlesHeld unchanged; any other value counts as one close, whichever handle it
        // is.
        if (handle != platform::INVALID_ICMP_HANDLE && handle != 0)
            ++fake_.handlesClosed;
    }

    std::uint32_t IcmpSendEcho(platform::IcmpHandle, std::uint32_t destinationAddress, const void* requestData,
                               std::uint16_t requestSize, const platform::IP_OPTION_INFORMATION32& requestOptions,
                               void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) override
    {
        // The handle is not looked at; the address, in network byte order, becomes an IPv4
        // HostAddress.
        return fake_.sendEcho(platform::HostAddress::fromIpv4(destinationAddress), requestData, requestSize,
                              requestOptions, replyBuffer, replySize, timeoutMs);
    }

    std::uint32_t Icmp6SendEcho2(platform::IcmpHandle handle, const platform::HostAddress& destination,
                                 const void* requestData, std::uint16_t requestSize,
                                 const platform::IP_OPTION_INFORMATION32& requestOptions, void* replyBuffer,
                                 std::uint32_t replySize, std::uint32_t timeoutMs) override
    {
        // With the invalid handle the record is zeroed and IP_GENERAL_FAILURE becomes the last
        // error, while nothing is logged in sent and no outcome is used up; replyBuffer must hold
        // one record.
        if (handle == platform::INVALID_ICMP_HANDLE) {
            std::memset(replyBuffer, 0, sizeof(platform::ICMP_ECHO_REPLY32));
            platform::SetLastError(std::uint32_t(platform::IpStatus::IP_GENERAL_FAILURE));
            return 0;
        }
        return fake_.sendEcho(destination, requestData, requestSize, requestOptions, replyBuffer, replySize,
                              timeoutMs);
    }

private:
    FakeIcmpLibrary& fake_;
};

FakeIcmpLibrary::FakeIcmpLibrary() : override_(*this)
{
    // Opening a socket is refused in the same cases where creating a handle fails, so the probe
    // path and the blocking path see the same construction failures.
    sockets_.refuses = [this](platform::AddressFamily family) {
        return createFails || (family == platform::AddressFamily::IPv6 && create6Fails);
    };
    // index is the probe's position in sockets_.sent, which the socket appends to before calling.
    sockets_.onSend = [this](int index) { answerProbe(index); };
}

FakeEchoOutcome FakeIcmpLibrary::nextOutcome()
{
    // Scripted outcomes are used first in, first out, each once; defaultOutcome is copied and
    // never used up, so it answers every later send.
    if (outcomes.empty())
        return defaultOutcome;
    FakeEchoOutcome outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
}

void FakeIcmpLibrary::answerProbe(int index)
{
    // The record mirrors what a blocking send of the same probe would log. replySize is the room
    // that send would give, the data plus one reply record, and timeoutMs stays 0 because probes
    // do not wait.
    const FakeEchoSockets::Sent& probe = sockets_.sent.at(index);
    FakeEchoSent record;
    record.address = probe.destination.ipv4();
    record.addressText = platform::addressText(probe.destination);
    record.data = probe.data;
    record.requestSize = static_cast<std::uint16_t>(probe.data.size());
    record.ttl = probe.options.ttl;
    record.tos = probe.options.tos;
    record.flags = probe.options.dontFragment ? platform::IP_FLAG_DF : 0;
    record.replySize = std::uint32_t(probe.data.size() + sizeof(platform::ICMP_ECHO_REPLY32));
    sent << record;

    if (duringSend)
        duringSend();

    const FakeEchoOutcome outcome = nextOutcome();
    // The outcome's milliseconds become microseconds, then a time in nanoseconds after the probe's
    // send: 50 ms gives 50000 microseconds and an answer stamped 50,000,000 ns after sentNs.
    const std::int64_t rttUs = std::int64_t(outcome.roundTripTimeMs) * 1000;
    const platform::HostAddress from =
        outcome.replyAddress.isEmpty() ? probe.destination : addressOfText(outcome.replyAddress);
    // A failure is reported from the scripted address, or with an empty responder when none was
    // scripted, rather than from the destination as a reply would be.
    if (outcome.replies == 0) {
        sockets_.error(index, outcome.status, outcome.replyAddress.isEmpty() ? platform::HostAddress{} : from, rttUs);
        return;
    }
    platform::EchoAnswer answer;
    answer.kind = platform::EchoAnswer::Kind::Reply;
    answer.identifier = sockets_.identifier;
    answer.sequence = probe.sequence;
    answer.target = probe.destination;
    answer.responder = from;
    answer.ttl = probe.options.ttl;
    // The whole data, as a reply must carry to be taken for the probe's: dataSize is the library's only.
    sockets_.deliver(answer, probe.data, probe.sentNs + rttUs * 1000);
}

platform::LoadedIcmpLibrary FakeIcmpLibrary::LoadIcmpLibrary()
{
    // loadFails is checked first, so it wins when both flags are set.
    if (loadFails)
        return {nullptr, platform::IcmpLoadFailure::LibraryNotFound};
    if (operationsMissing)
        return {nullptr, platform::IcmpLoadFailure::OperationsNotFound};
    return {std::make_unique<Library>(*this)};
}

std::uint32_t FakeIcmpLibrary::sendEcho(const platform::HostAddress& destination, const void* requestData,
                                        std::uint16_t requestSize,
                                        const platform::IP_OPTION_INFORMATION32& requestOptions, void* replyBuffer,
                                        std::uint32_t replySize, std::uint32_t timeoutMs)
{
    // Logged before the outcome is known, so failed sends are in sent too.
    FakeEchoSent record;
    record.address = destination.ipv4();
    record.addressText = platform::addressText(destination);
    record.data = QByteArray(static_cast<const char*>(requestData), requestSize);
    record.requestSize = requestSize;
    record.ttl = requestOptions.Ttl;
    record.tos = requestOptions.Tos;
    record.flags = requestOptions.Flags;
    record.replySize = replySize;
    record.timeoutMs = timeoutMs;
    sent << record;

    if (duringSend)
        duringSend();

    const FakeEchoOutcome outcome = nextOutcome();

    platform::ICMP_ECHO_REPLY32 reply{};
    // The scripted responder when one is given, otherwise the destination; an IPv6 destination
    // gives 0 here.
    reply.Address = outcome.replyAddress.isEmpty() ? destination.ipv4() : dottedToAddress(outcome.replyAddress);
    reply.Status = std::uint32_t(outcome.status);
    reply.RoundTripTime = outcome.roundTripTimeMs;
    if (outcome.replies > 0) {
        // room is what the buffer leaves after the record. The data copied is the scripted
        // dataSize, or the request's size when -1, cut to room and to the request's length, while
        // DataSize reports the uncut size. Example: a 32-byte request with replySize of one record
        // plus 16 gives room 16, so 16 bytes are copied and DataSize is 32.
        const std::uint32_t room = replySize > sizeof reply ? replySize - std::uint32_t(sizeof reply) : 0;
        const std::uint32_t dataSize = std::min<std::uint32_t>(
            outcome.dataSize < 0 ? requestSize : std::uint32_t(outcome.dataSize), room);
        reply.DataSize = static_cast<std::uint16_t>(outcome.dataSize < 0 ? requestSize : outcome.dataSize);
        reply.Data = dataSize > 0 ? std::uint32_t(sizeof reply) : 0;
        reply.Options = requestOptions;
        std::memcpy(static_cast<char*>(replyBuffer) + sizeof reply, requestData,
                    std::min<std::uint32_t>(dataSize, requestSize));
    }
    // The record is written only when the buffer can hold it; a smaller buffer leaves room at 0,
    // so no data is copied either.
    if (replySize >= sizeof reply)
        std::memcpy(replyBuffer, &reply, sizeof reply);
    // The status becomes the last error even on success, and the result is the scripted count of
    // replies, which may exceed one.
    platform::SetLastError(std::uint32_t(outcome.status));
    return outcome.replies;
}

FakeWinSock::FakeWinSock() : override_(*this) {}

int FakeWinSock::WSAStartup(std::uint16_t)
{
    // Only a startup answering 0 counts, so a scripted failure leaves startupsHeld unchanged.
    if (startupResult == 0)
        ++startups;
    return startupResult;
}

int FakeWinSock::WSACleanup()
{
    // A cleanup with no startup left to match fails with WSANOTINITIALISED and -1 and is not
    // counted.
    if (startupsHeld() == 0) {
        lastError_ = platform::WinsockError::WSANOTINITIALISED;
        return -1;
    }
    ++cleanups;
    return 0;
}

std::uint32_t FakeWinSock::inet_addr(const QString& text)
{
    // Parsing goes to the real service's inet_addr rather than being faked.
    return platform::realService<platform::WinSock>().inet_addr(text);
}

QString FakeWinSock::inet_ntoa(std::uint32_t address)
{
    return addressToDotted(address);
}

platform::WinsockError FakeWinSock::find(const QString& name, platform::FamilyChoice family,
                                         QList<platform::HostAddress>& addresses) const
{
    const auto found = hosts.constFind(name);
    if (found == hosts.constEnd())
        return platform::WinsockError::WSAHOST_NOT_FOUND;
    QList<platform::HostAddress> resolverOrder;
    // Addresses are separated by blanks and parsed in their order; addressesOfChoice then keeps
    // those of the chosen family. An unknown name gives WSAHOST_NOT_FOUND, and a known name with
    // no address of that family gives WSANO_DATA.
    for (const QString& text : found->split(QLatin1Char(' '), Qt::SkipEmptyParts))
        resolverOrder << addressOfText(text);
    addresses = platform::addressesOfChoice(resolverOrder, family);
    return addresses.isEmpty() ? platform::WinsockError::WSANO_DATA : platform::WinsockError::None;
}

bool FakeWinSock::gethostbyname(const QString& name, platform::FamilyChoice family, platform::HostAddress& address)
{
    // The call is counted and its name logged before the lookup, so failed calls show up too; on
    // success lastError_ is set to None.
    ++gethostbynameCalls;
    lookedUpNames << name;
    QList<platform::HostAddress> found;
    lastError_ = find(name, family, found);
    if (lastError_ != platform::WinsockError::None)
        return false;
    address = found.first();
    return true;
}

bool FakeWinSock::gethostbyaddr(const platform::HostAddress& address, QString& name)
{
    ++gethostbyaddrCalls;
    // Looked up by the address's text; a success leaves lastError_ as it was.
    const auto found = names.constFind(platform::addressText(address));
    if (found == names.constEnd()) {
        lastError_ = platform::WinsockError::WSAHOST_NOT_FOUND;
        return false;
    }
    name = *found;
    return true;
}

std::uintptr_t FakeWinSock::WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                                  platform::FamilyChoice family, int bufferLength)
{
    // Counted and logged even when the start then fails. lookupStartError takes precedence over a
    // null receiver, which fails with WSAEINVAL; 0 is the failure answer.
    ++lookupsStarted;
    lookedUpNames << name;
    if (lookupStartError != platform::WinsockError::None || receiver == nullptr) {
        lastError_ = lookupStartError != platform::WinsockError::None ? lookupStartError : platform::WinsockError::WSAEINVAL;
        return 0;
    }
    // Handles count up from 0x100, so none is 0, the value completeLookup takes to mean the latest
    // lookup.
    pending_ << Lookup{nextHandle_++, receiver, message, name, family, bufferLength};
    const std::uintptr_t handle = pending_.last().handle;
    // Immediate completion only posts the event, so the receiver gets it from the event loop after
    // this call has returned the handle.
    if (asyncMode == AsyncMode::Immediate)
        completeLookup(handle);
    return handle;
}

std::uintptr_t FakeWinSock::WSAAsyncGetHostByAddr(QObject* receiver, unsigned message,
                                                  const platform::HostAddress& address)
{
    ++reverseLookupsStarted;
    if (receiver == nullptr) {
        lastError_ = platform::WinsockError::WSAEINVAL;
        return 0;
    }
    // bufferLength 0 marks the lookup as reverse, and name carries the address text that names is
    // keyed by.
    pending_ << Lookup{nextHandle_++, receiver, message, platform::addressText(address),
                       platform::FamilyChoice::Automatic, 0};
    const std::uintptr_t handle = pending_.last().handle;
    if (reverseMode == AsyncMode::Immediate)
        completeLookup(handle);
    return handle;
}

int FakeWinSock::WSACancelAsyncRequest(std::uintptr_t taskHandle)
{
    ++cancelCalls;
    // cancelError takes precedence; otherwise only a handle still pending can be cancelled, so one
    // already completed or cancelled fails with WSAEINVAL.
    if (cancelError != platform::WinsockError::None) {
        lastError_ = cancelError;
        return -1;
    }
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Lookup& lookup) { return lookup.handle == taskHandle; });
    if (found == pending_.end()) {
        lastError_ = platform::WinsockError::WSAEINVAL;
        return -1;
    }
    pending_.erase(found);
    return 0;
}

void FakeWinSock::completeLookup(std::uintptr_t taskHandle)
{
    const auto found = std::find_if(pending_.cbegin(), pending_.cend(), [&](const Lookup& lookup) {
        // Handle 0 picks the pending lookup started last; pending_ is never empty while the
        // predicate runs. An unknown handle completes nothing.
        return taskHandle == 0 ? lookup.handle == pending_.last().handle : lookup.handle == taskHandle;
    });
    if (found == pending_.cend())
        return;
    const Lookup lookup = *found;
    pending_.erase(found);
    if (lookup.bufferLength == 0) {
        const auto name = names.constFind(lookup.name);
        if (name == names.constEnd())
            postReverse(lookup, platform::WinsockError::WSAHOST_NOT_FOUND, {});
        else
            postReverse(lookup, platform::WinsockError::None, *name);
        return;
    }
    QList<platform::HostAddress> addresses;
    const platform::WinsockError error = find(lookup.name, lookup.family, addresses);
    post(lookup, error, addresses);
}

void FakeWinSock::completeLookup(std::uintptr_t taskHandle, platform::WinsockError error, const QString& address)
{
    // Picks the lookup the same way as the other overload, but posts the caller's error and
    // address instead of what the maps hold. A name lookup gets the parsed address as its one
    // entry, which post drops when error is not None.
    for (qsizetype i = 0; i < pending_.size(); ++i) {
        if (taskHandle == 0 ? i == pending_.size() - 1 : pending_[i].handle == taskHandle) {
            const Lookup lookup = pending_.takeAt(i);
            if (lookup.bufferLength == 0)
                postReverse(lookup, error, address);
            else
                post(lookup, error, {addressOfText(address)});
            return;
        }
    }
}

QList<std::uintptr_t> FakeWinSock::pendingLookups() const
{
    QList<std::uintptr_t> handles;
    for (const Lookup& lookup : pending_)
        handles << lookup.handle;
    return handles;
}

void FakeWinSock::post(const Lookup& lookup, platform::WinsockError error, QList<platform::HostAddress> addresses)
{
    // receiver is a QPointer, so a receiver destroyed before completion gets nothing posted.
    if (!lookup.receiver)
        return;
    // On success, whatever platform::fitHostEntry answers for the addresses, the name and
    // bufferLength becomes the posted error; on failure the addresses are dropped so the receiver
    // sees none.
    if (error == platform::WinsockError::None)
        error = platform::fitHostEntry(addresses, lookup.name.toLatin1(), lookup.bufferLength);
    else
        addresses.clear();
    // postEvent takes ownership of the event and delivers it through the receiver's event loop.
    QCoreApplication::postEvent(lookup.receiver, new platform::WindowMessageEvent(
                                                     lookup.message, lookup.handle,
                                                     platform::lookupDoneLParam(error), addresses));
}

void FakeWinSock::postReverse(const Lookup& lookup, platform::WinsockError error, const QString& name)
{
    // Same as post; the name goes with the event only on success.
    if (!lookup.receiver)
        return;
    QCoreApplication::postEvent(lookup.receiver,
                                new platform::WindowMessageEvent(lookup.message, lookup.handle,
                                                                 platform::lookupDoneLParam(error), {},
                                                                 error == platform::WinsockError::None ? name : QString()));
}
