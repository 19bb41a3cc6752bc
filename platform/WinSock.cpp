#include "platform/WinSock.h"

#include "platform/Service.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace platform {

WindowMessageEvent::WindowMessageEvent(unsigned message_, std::uintptr_t wParam_, std::uint32_t lParam_)
    : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_)
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool writeHostEntry(char* buffer, int bufferLength, const QByteArray& name, const std::uint32_t* addresses,
                    int addressCount)
{
    // Laid out as the platform does: the hostent record, the address list (null-terminated), the empty
    // alias list, the addresses, then the name.
    constexpr std::size_t pointerSize = sizeof(char*);
    const std::size_t fixed = sizeof(hostent) + pointerSize /* aliases end */ + pointerSize /* list end */;
    const std::size_t nameSize = std::size_t(name.size()) + 1;
    const std::size_t perAddress = pointerSize + sizeof(std::uint32_t);
    if (bufferLength < 0 || addressCount < 1 || fixed + perAddress + nameSize > std::size_t(bufferLength))
        return false;
    const std::size_t fitting = (std::size_t(bufferLength) - fixed - nameSize) / perAddress;
    const std::size_t count = std::min(fitting, std::size_t(addressCount));

    char* addressList = buffer + sizeof(hostent);
    char* aliasList = addressList + (count + 1) * pointerSize;
    char* addressBytes = aliasList + pointerSize;
    char* nameBytes = addressBytes + count * sizeof(std::uint32_t);

    for (std::size_t i = 0; i < count; ++i) {
        char* address = addressBytes + i * sizeof(std::uint32_t);
        std::memcpy(address, &addresses[i], sizeof(std::uint32_t));
        std::memcpy(addressList + i * pointerSize, &address, pointerSize);
    }
    const char* none = nullptr;
    std::memcpy(addressList + count * pointerSize, &none, pointerSize);
    std::memcpy(aliasList, &none, pointerSize);
    std::memcpy(nameBytes, name.constData(), nameSize);

    hostent entry{};
    entry.h_name = nameBytes;
    entry.h_aliases = reinterpret_cast<char**>(aliasList);
    entry.h_addrtype = AF_INET;
    entry.h_length = sizeof(std::uint32_t);
    entry.h_addr_list = reinterpret_cast<char**>(addressList);
    std::memcpy(buffer, &entry, sizeof entry);
    return true;
}

std::uint32_t firstHostEntryAddress(const char* buffer)
{
    hostent entry{};
    std::memcpy(&entry, buffer, sizeof entry);
    const char* first = nullptr;
    std::memcpy(&first, entry.h_addr_list, sizeof first);
    std::uint32_t address = 0;
    std::memcpy(&address, first, sizeof address);
    return address;
}

namespace {

// The Winsock error of a failed getaddrinfo or getnameinfo.
int winsockErrorOf(int gaiError)
{
    switch (gaiError) {
    case EAI_AGAIN:
        return WSATRY_AGAIN_CODE;
    case EAI_FAIL:
        return WSANO_RECOVERY_CODE;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA_CODE;
    default:
        return WSAHOST_NOT_FOUND_CODE;
    }
}

class LinuxWinSock : public WinSock {
public:
    // Start-up and clean-up only count: the resolver needs no setting up.
    int WSAStartup(std::uint16_t) override
    {
        ++started_;
        return 0;
    }

    int WSACleanup() override
    {
        if (started_ == 0) {
            lastError_ = 10093; // WSANOTINITIALISED
            return -1;
        }
        --started_;
        return 0;
    }

    std::uint32_t inet_addr(const QString& text) override
    {
        // Texts the C library would cut short (a NUL inside) or that cannot be ASCII are no address.
        if (text.contains(QChar(0)) || !isAscii(text))
            return INADDR_NONE_VALUE;
        return ::inet_addr(text.toLatin1().constData());
    }

    QString inet_ntoa(std::uint32_t address) override
    {
        in_addr in{};
        in.s_addr = address;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in, text, sizeof text);
        return QString::fromLatin1(text);
    }

    bool gethostbyname(const QString& name, std::uint32_t& address) override
    {
        const QByteArray encoded = name.toUtf8();
        if (name.isEmpty() || encoded.contains('\0')) {
            lastError_ = WSAHOST_NOT_FOUND_CODE;
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_RAW;
        addrinfo* found = nullptr;
        const int result = ::getaddrinfo(encoded.constData(), nullptr, &hints, &found);
        if (result != 0 || found == nullptr) {
            lastError_ = winsockErrorOf(result);
            return false;
        }
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        return true;
    }

    bool gethostbyaddr(std::uint32_t address, QString& name) override
    {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_addr.s_addr = address;
        char host[NI_MAXHOST] = {};
        const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress,
                                         host, sizeof host, nullptr, 0, NI_NAMEREQD);
        if (result != 0) {
            lastError_ = winsockErrorOf(result);
            return false;
        }
        name = QString::fromUtf8(host);
        return true;
    }

    std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name, char* buffer,
                                         int bufferLength) override
    {
        if (receiver == nullptr || buffer == nullptr) {
            lastError_ = WSAEINVAL_CODE;
            return 0;
        }
        const std::uintptr_t taskHandle = nextTaskHandle_++;
        if (nextTaskHandle_ == 0)
            nextTaskHandle_ = 1;
        // The receiver is the context: when it goes, Qt drops the answer and the buffer is never touched.
        const int lookupId = QHostInfo::lookupHost(
            name, receiver, [this, taskHandle, receiver, message, buffer, bufferLength](const QHostInfo& info) {
                if (lookups_.remove(taskHandle) == 0)
                    return; // cancelled
                deliver(info, taskHandle, receiver, message, buffer, bufferLength);
            });
        lookups_.insert(taskHandle, lookupId);
        return taskHandle;
    }

    int WSACancelAsyncRequest(std::uintptr_t taskHandle) override
    {
        const auto found = lookups_.constFind(taskHandle);
        if (found == lookups_.constEnd()) {
            lastError_ = WSAEINVAL_CODE;
            return -1;
        }
        QHostInfo::abortHostLookup(*found);
        lookups_.erase(found);
        return 0;
    }

    int WSAGetLastError() override { return lastError_; }

private:
    static bool isAscii(const QString& text)
    {
        for (const QChar c : text)
            if (c.unicode() > 0x7F)
                return false;
        return true;
    }

    void deliver(const QHostInfo& info, std::uintptr_t taskHandle, QObject* receiver, unsigned message, char* buffer,
                 int bufferLength)
    {
        int error = 0;
        std::vector<std::uint32_t> addresses;
        if (info.error() == QHostInfo::HostNotFound) {
            error = WSAHOST_NOT_FOUND_CODE;
        } else if (info.error() != QHostInfo::NoError) {
            // Qt folds every other resolver failure into one; most often the name servers did not answer.
            error = WSATRY_AGAIN_CODE;
        } else {
            for (const QHostAddress& address : info.addresses())
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    addresses.push_back(htonl(address.toIPv4Address()));
            if (addresses.empty())
                error = WSANO_DATA_CODE;
        }
        std::uint32_t length = 0;
        if (error == 0) {
            const QByteArray name = info.hostName().toUtf8();
            if (writeHostEntry(buffer, bufferLength, name, addresses.data(), int(addresses.size())))
                length = std::uint32_t(bufferLength);
            else
                error = WSAENOBUFS_CODE;
        }
        const std::uint32_t lParam = (std::uint32_t(error) << 16) | (length & 0xFFFFu);
        QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, taskHandle, lParam));
    }

    int started_ = 0;
    int lastError_ = 0;
    std::uintptr_t nextTaskHandle_ = 1;
    QHash<std::uintptr_t, int> lookups_; // pending task handle -> Qt's lookup id
};

} // namespace

template <>
WinSock& realService<WinSock>()
{
    static LinuxWinSock winsock;
    return winsock;
}

} // namespace platform
