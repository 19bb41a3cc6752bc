#include "support/FakeEcho.h"

#include <QCoreApplication>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::uint32_t dottedToAddress(const QString& dotted)
{
    in_addr address{};
    return ::inet_aton(dotted.toLatin1().constData(), &address) ? address.s_addr : 0;
}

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
    explicit Library(FakeIcmpLibrary& fake) : fake_(fake) { ++fake_.loads; }
    ~Library() override { ++fake_.frees; }

    platform::IcmpHandle IcmpCreateFile() override
    {
        if (fake_.createFails)
            return platform::INVALID_ICMP_HANDLE;
        return static_cast<platform::IcmpHandle>(++fake_.handlesCreated);
    }

    void IcmpCloseHandle(platform::IcmpHandle handle) override
    {
        if (handle != platform::INVALID_ICMP_HANDLE && handle != 0)
            ++fake_.handlesClosed;
    }

    std::uint32_t IcmpSendEcho(platform::IcmpHandle, std::uint32_t destinationAddress, const void* requestData,
                               std::uint16_t requestSize, const platform::IP_OPTION_INFORMATION32& requestOptions,
                               void* replyBuffer, std::uint32_t replySize, std::uint32_t timeoutMs) override
    {
        return fake_.sendEcho(destinationAddress, requestData, requestSize, requestOptions, replyBuffer, replySize,
                              timeoutMs);
    }

private:
    FakeIcmpLibrary& fake_;
};

FakeIcmpLibrary::FakeIcmpLibrary() : override_(*this) {}

platform::LoadedIcmpLibrary FakeIcmpLibrary::LoadIcmpLibrary()
{
    if (loadFails)
        return {nullptr, platform::IcmpLoadFailure::LibraryNotFound};
    if (operationsMissing)
        return {nullptr, platform::IcmpLoadFailure::OperationsNotFound};
    return {std::make_unique<Library>(*this)};
}

std::uint32_t FakeIcmpLibrary::sendEcho(std::uint32_t destinationAddress, const void* requestData,
                                        std::uint16_t requestSize,
                                        const platform::IP_OPTION_INFORMATION32& requestOptions, void* replyBuffer,
                                        std::uint32_t replySize, std::uint32_t timeoutMs)
{
    FakeEchoSent record;
    record.address = destinationAddress;
    record.addressText = addressToDotted(destinationAddress);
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

    FakeEchoOutcome outcome = defaultOutcome;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
    }

    platform::ICMP_ECHO_REPLY32 reply{};
    reply.Address = outcome.replyAddress.isEmpty() ? destinationAddress : dottedToAddress(outcome.replyAddress);
    reply.Status = std::uint32_t(outcome.status);
    reply.RoundTripTime = outcome.roundTripTimeMs;
    if (outcome.replies > 0) {
        const std::uint32_t room = replySize > sizeof reply ? replySize - std::uint32_t(sizeof reply) : 0;
        const std::uint32_t dataSize = std::min<std::uint32_t>(
            outcome.dataSize < 0 ? requestSize : std::uint32_t(outcome.dataSize), room);
        reply.DataSize = static_cast<std::uint16_t>(outcome.dataSize < 0 ? requestSize : outcome.dataSize);
        reply.Data = dataSize > 0 ? std::uint32_t(sizeof reply) : 0;
        reply.Options = requestOptions;
        std::memcpy(static_cast<char*>(replyBuffer) + sizeof reply, requestData,
                    std::min<std::uint32_t>(dataSize, requestSize));
    }
    if (replySize >= sizeof reply)
        std::memcpy(replyBuffer, &reply, sizeof reply);
    platform::SetLastError(std::uint32_t(outcome.status));
    return outcome.replies;
}

FakeWinSock::FakeWinSock() : override_(*this) {}

int FakeWinSock::WSAStartup(std::uint16_t)
{
    if (startupResult == 0)
        ++startups;
    return startupResult;
}

int FakeWinSock::WSACleanup()
{
    if (startupsHeld() == 0) {
        lastError_ = platform::WinsockError::WSANOTINITIALISED;
        return -1;
    }
    ++cleanups;
    return 0;
}

std::uint32_t FakeWinSock::inet_addr(const QString& text)
{
    return platform::realService<platform::WinSock>().inet_addr(text);
}

QString FakeWinSock::inet_ntoa(std::uint32_t address)
{
    return addressToDotted(address);
}

bool FakeWinSock::gethostbyname(const QString& name, std::uint32_t& address)
{
    ++gethostbynameCalls;
    lookedUpNames << name;
    const auto found = hosts.constFind(name);
    if (found == hosts.constEnd()) {
        lastError_ = platform::WinsockError::WSAHOST_NOT_FOUND;
        return false;
    }
    address = dottedToAddress(*found);
    return true;
}

bool FakeWinSock::gethostbyaddr(std::uint32_t address, QString& name)
{
    ++gethostbyaddrCalls;
    const auto found = names.constFind(addressToDotted(address));
    if (found == names.constEnd()) {
        lastError_ = platform::WinsockError::WSAHOST_NOT_FOUND;
        return false;
    }
    name = *found;
    return true;
}

std::uintptr_t FakeWinSock::WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                                  int bufferLength)
{
    ++lookupsStarted;
    lookedUpNames << name;
    if (lookupStartError != platform::WinsockError::None || receiver == nullptr) {
        lastError_ = lookupStartError != platform::WinsockError::None ? lookupStartError : platform::WinsockError::WSAEINVAL;
        return 0;
    }
    pending_ << Lookup{nextHandle_++, receiver, message, name, bufferLength};
    const std::uintptr_t handle = pending_.last().handle;
    if (asyncMode == AsyncMode::Immediate)
        completeLookup(handle);
    return handle;
}

int FakeWinSock::WSACancelAsyncRequest(std::uintptr_t taskHandle)
{
    ++cancelCalls;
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
        return taskHandle == 0 ? lookup.handle == pending_.last().handle : lookup.handle == taskHandle;
    });
    if (found == pending_.cend())
        return;
    const auto host = hosts.constFind(found->name);
    if (host == hosts.constEnd())
        completeLookup(found->handle, platform::WinsockError::WSAHOST_NOT_FOUND);
    else
        completeLookup(found->handle, platform::WinsockError::None, *host);
}

void FakeWinSock::completeLookup(std::uintptr_t taskHandle, platform::WinsockError error, const QString& address)
{
    for (qsizetype i = 0; i < pending_.size(); ++i) {
        if (taskHandle == 0 ? i == pending_.size() - 1 : pending_[i].handle == taskHandle) {
            const Lookup lookup = pending_.takeAt(i);
            post(lookup, error, address);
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

void FakeWinSock::post(const Lookup& lookup, platform::WinsockError error, const QString& address)
{
    if (!lookup.receiver)
        return;
    QList<std::uint32_t> addresses;
    if (error == platform::WinsockError::None) {
        addresses << dottedToAddress(address);
        error = platform::fitHostEntry(addresses, lookup.name.toLatin1(), lookup.bufferLength);
    }
    QCoreApplication::postEvent(lookup.receiver, new platform::WindowMessageEvent(
                                                     lookup.message, lookup.handle,
                                                     platform::lookupDoneLParam(error), addresses));
}
