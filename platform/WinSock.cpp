#include "platform/WinSock.h"

#include "platform/Service.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace platform {

WindowMessageEvent::WindowMessageEvent(unsigned message_, std::uintptr_t wParam_, std::uint32_t lParam_,
                                       QList<std::uint32_t> addresses_)
    : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_), addresses(std::move(addresses_))
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int fitHostEntry(QList<std::uint32_t>& addresses, const QByteArray& name, int bufferLength)
{
    // The hostent record, the address list (null-terminated), the empty alias list, the addresses,
    // then the name.
    constexpr qsizetype pointerSize = sizeof(char*);
    constexpr qsizetype fixedSize = sizeof(hostent) + pointerSize /* aliases end */ + pointerSize /* list end */;
    constexpr qsizetype addressSize = pointerSize + sizeof(std::uint32_t);
    const qsizetype room = qsizetype(bufferLength) - fixedSize - (name.size() + 1);
    if (room < addressSize || addresses.isEmpty()) {
        addresses.clear();
        return WSAENOBUFS_CODE;
    }
    addresses.resize(std::min(addresses.size(), room / addressSize));
    return 0;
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

    std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                         int bufferLength) override
    {
        if (receiver == nullptr) {
            lastError_ = WSAEINVAL_CODE;
            return 0;
        }
        const std::uintptr_t taskHandle = nextTaskHandle_++;
        if (nextTaskHandle_ == 0)
            nextTaskHandle_ = 1;
        // The receiver is the context: when it goes, Qt drops the answer.
        const int lookupId = QHostInfo::lookupHost(
            name, receiver, [this, taskHandle, receiver, message, bufferLength](const QHostInfo& info) {
                if (lookups_.remove(taskHandle) == 0)
                    return; // cancelled
                deliver(info, taskHandle, receiver, message, bufferLength);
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

    static void deliver(const QHostInfo& info, std::uintptr_t taskHandle, QObject* receiver, unsigned message,
                        int bufferLength)
    {
        int error = 0;
        QList<std::uint32_t> addresses;
        if (info.error() == QHostInfo::HostNotFound) {
            error = WSAHOST_NOT_FOUND_CODE;
        } else if (info.error() != QHostInfo::NoError) {
            // Qt folds every other resolver failure into one; most often the name servers did not answer.
            error = WSATRY_AGAIN_CODE;
        } else {
            for (const QHostAddress& address : info.addresses())
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    addresses << htonl(address.toIPv4Address());
            error = addresses.isEmpty() ? WSANO_DATA_CODE
                                        : fitHostEntry(addresses, info.hostName().toUtf8(), bufferLength);
        }
        QCoreApplication::postEvent(receiver,
                                    new WindowMessageEvent(message, taskHandle, lookupDoneLParam(error), addresses));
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
