#include "platform/WinSock.h"

#include "platform/Service.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

WindowMessageEvent::WindowMessageEvent(unsigned message_, std::uintptr_t wParam_, std::uint32_t lParam_,
                                       QList<HostAddress> addresses_, QString name_)
    : QEvent(eventType()), message(message_), wParam(wParam_), lParam(lParam_), addresses(std::move(addresses_)),
      name(std::move(name_))
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WinsockError fitHostEntry(QList<HostAddress>& addresses, const QByteArray& name, int bufferLength)
{
    if (addresses.isEmpty())
        return WinsockError::WSAENOBUFS;
    // The hostent record, the address list (null-terminated), the empty alias list, the addresses,
    // then the name.
    constexpr qsizetype pointerSize = sizeof(char*);
    constexpr qsizetype fixedSize = sizeof(hostent) + pointerSize /* aliases end */ + pointerSize /* list end */;
    const qsizetype addressSize =
        pointerSize + (addresses.first().family == AddressFamily::IPv4 ? sizeof(in_addr) : sizeof(in6_addr));
    const qsizetype room = qsizetype(bufferLength) - fixedSize - (name.size() + 1);
    if (room < addressSize) {
        addresses.clear();
        return WinsockError::WSAENOBUFS;
    }
    addresses.resize(std::min(addresses.size(), room / addressSize));
    return WinsockError::None;
}

std::optional<HostAddress> literalAddress(const QString& text)
{
    const std::uint32_t dotted = winsock().inet_addr(text);
    if (dotted != INADDR_NONE_VALUE)
        return HostAddress::fromIpv4(dotted);
    return ipv6Literal(text);
}

QString literalText(const HostAddress& address)
{
    return address.family == AddressFamily::IPv4 ? winsock().inet_ntoa(address.ipv4()) : addressText(address);
}

QList<HostAddress> addressesOfChoice(const QList<HostAddress>& resolverOrder, FamilyChoice family)
{
    const auto chosen = std::find_if(resolverOrder.begin(), resolverOrder.end(), [family](const HostAddress& address) {
        return family == FamilyChoice::Automatic ||
               (family == FamilyChoice::IPv4) == (address.family == AddressFamily::IPv4);
    });
    QList<HostAddress> kept;
    if (chosen != resolverOrder.end())
        std::copy_if(chosen, resolverOrder.end(), std::back_inserter(kept),
                     [&](const HostAddress& address) { return address.family == chosen->family; });
    return kept;
}

namespace {

// The Winsock error of a failed getaddrinfo or getnameinfo.
WinsockError winsockErrorOf(int gaiError)
{
    switch (gaiError) {
    case EAI_AGAIN:
        return WinsockError::WSATRY_AGAIN;
    case EAI_FAIL:
        return WinsockError::WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WinsockError::WSANO_DATA;
    default:
        return WinsockError::WSAHOST_NOT_FOUND;
    }
}

HostAddress addressOf(const addrinfo& entry)
{
    if (entry.ai_family == AF_INET)
        return HostAddress::fromIpv4(reinterpret_cast<const sockaddr_in*>(entry.ai_addr)->sin_addr.s_addr);
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry.ai_addr);
    HostAddress address;
    address.family = AddressFamily::IPv6;
    std::memcpy(address.bytes.data(), ipv6->sin6_addr.s6_addr, address.bytes.size());
    address.scopeId = ipv6->sin6_scope_id;
    return address;
}

// The addresses of name that the family choice keeps. Every family is asked for, so that a name with
// addresses but none of the family chosen (WSANO_DATA) is told apart from a name that does not exist.
WinsockError resolve(const QByteArray& name, FamilyChoice family, QList<HostAddress>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result != 0)
        return winsockErrorOf(result);
    QList<HostAddress> resolverOrder;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            resolverOrder << addressOf(*entry);
    ::freeaddrinfo(found);
    addresses = addressesOfChoice(resolverOrder, family);
    return addresses.isEmpty() ? WinsockError::WSANO_DATA : WinsockError::None;
}

// What a lookup thread found: the Winsock error and, on None, the name's addresses or the address's
// name.
struct LookupAnswer {
    std::uintptr_t taskHandle = 0;
    WinsockError error = WinsockError::None;
    QList<HostAddress> addresses;
    QString name;
};

// The registered name of an address, or the Winsock error.
WinsockError nameOf(const HostAddress& address, QString& name)
{
    sockaddr_storage socketAddress{};
    socklen_t size = sizeof(sockaddr_in);
    if (address.family == AddressFamily::IPv4) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&socketAddress);
        ipv4->sin_family = AF_INET;
        ipv4->sin_addr.s_addr = address.ipv4();
    } else {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
        ipv6->sin6_family = AF_INET6;
        std::memcpy(ipv6->sin6_addr.s6_addr, address.bytes.data(), address.bytes.size());
        ipv6->sin6_scope_id = address.scopeId;
        size = sizeof(sockaddr_in6);
    }
    char host[NI_MAXHOST] = {};
    const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), size, host, sizeof host,
                                     nullptr, 0, NI_NAMEREQD);
    if (result != 0)
        return winsockErrorOf(result);
    name = QString::fromUtf8(host);
    return WinsockError::None;
}

// The asynchronous lookup's resolving, on a thread of its own.
LookupAnswer resolveName(std::uintptr_t taskHandle, const QByteArray& asciiName, const QByteArray& entryName,
                         FamilyChoice family, int bufferLength)
{
    LookupAnswer answer{taskHandle, WinsockError::WSAHOST_NOT_FOUND, {}};
    if (asciiName.isEmpty())
        return answer;
    answer.error = resolve(asciiName, family, answer.addresses);
    if (answer.error == WinsockError::None)
        answer.error = fitHostEntry(answer.addresses, entryName, bufferLength);
    return answer;
}

// Where the lookup threads leave their answers: a QObject of the user-interface thread, reached under a
// lock, so that a thread that finishes while the program ends leaves its answer nowhere.
class AnswerBox {
public:
    explicit AnswerBox(std::function<void(const LookupAnswer&)> deliver) : deliver_(std::move(deliver)) {}

    // On the thread that the answers are to reach.
    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!relay_)
            relay_ = std::make_unique<QObject>();
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        relay_.reset();
    }

    // From any thread; the answer is delivered on the relay's thread, unless the box closes first.
    void post(LookupAnswer answer)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (relay_)
            QMetaObject::invokeMethod(relay_.get(), [this, answer = std::move(answer)] { deliver_(answer); },
                                      Qt::QueuedConnection);
    }

private:
    const std::function<void(const LookupAnswer&)> deliver_;
    std::mutex mutex_;
    std::unique_ptr<QObject> relay_;
};

class LinuxWinSock : public WinSock {
public:
    ~LinuxWinSock() override { answers_->close(); }

    // Start-up and clean-up only count: the resolver needs no setting up.
    int WSAStartup(std::uint16_t) override
    {
        ++started_;
        return 0;
    }

    int WSACleanup() override
    {
        if (started_ == 0) {
            lastError_ = WinsockError::WSANOTINITIALISED;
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

    bool gethostbyname(const QString& name, FamilyChoice family, HostAddress& address) override
    {
        const QByteArray encoded = name.toUtf8();
        if (name.isEmpty() || encoded.contains('\0')) {
            lastError_ = WinsockError::WSAHOST_NOT_FOUND;
            return false;
        }
        QList<HostAddress> found;
        lastError_ = resolve(encoded, family, found);
        if (lastError_ != WinsockError::None)
            return false;
        address = found.first();
        return true;
    }

    bool gethostbyaddr(const HostAddress& address, QString& name) override
    {
        const WinsockError error = nameOf(address, name);
        if (error != WinsockError::None)
            lastError_ = error;
        return error == WinsockError::None;
    }

    std::uintptr_t WSAAsyncGetHostByName(QObject* receiver, unsigned message, const QString& name,
                                         FamilyChoice family, int bufferLength) override
    {
        if (receiver == nullptr) {
            lastError_ = WinsockError::WSAEINVAL;
            return 0;
        }
        const std::uintptr_t taskHandle = newLookup(receiver, message);
        // The name ends at a NUL, as the platform's C string would; a name in other letters than ASCII
        // is looked up in its international (ACE) form.
        const QString text = name.left(name.indexOf(QChar(0)));
        std::thread([answers = answers_, taskHandle, asciiName = QUrl::toAce(text), entryName = text.toUtf8(), family,
                     bufferLength] {
            answers->post(resolveName(taskHandle, asciiName, entryName, family, bufferLength));
        }).detach();
        return taskHandle;
    }

    std::uintptr_t WSAAsyncGetHostByAddr(QObject* receiver, unsigned message, const HostAddress& address) override
    {
        if (receiver == nullptr) {
            lastError_ = WinsockError::WSAEINVAL;
            return 0;
        }
        const std::uintptr_t taskHandle = newLookup(receiver, message);
        // A resolver that does not answer holds this thread until its time-out, never the caller's.
        std::thread([answers = answers_, taskHandle, address] {
            LookupAnswer answer{taskHandle, WinsockError::None, {}, {}};
            answer.error = nameOf(address, answer.name);
            answers->post(std::move(answer));
        }).detach();
        return taskHandle;
    }

    int WSACancelAsyncRequest(std::uintptr_t taskHandle) override
    {
        // The thread cannot be stopped inside the resolver; its answer is dropped when it comes.
        if (lookups_.remove(taskHandle) == 0) {
            lastError_ = WinsockError::WSAEINVAL;
            return -1;
        }
        return 0;
    }

    WinsockError WSAGetLastError() override { return lastError_; }

private:
    std::uintptr_t newLookup(QObject* receiver, unsigned message)
    {
        const std::uintptr_t taskHandle = nextTaskHandle_++;
        if (nextTaskHandle_ == 0)
            nextTaskHandle_ = 1;
        lookups_.insert(taskHandle, PendingLookup{receiver, message});
        answers_->open();
        return taskHandle;
    }

    static bool isAscii(const QString& text)
    {
        for (const QChar c : text)
            if (c.unicode() > 0x7F)
                return false;
        return true;
    }

    // On the user-interface thread: the answer of a lookup still wanted goes to its receiver, if that
    // is still there.
    void deliver(const LookupAnswer& answer)
    {
        const PendingLookup lookup = lookups_.take(answer.taskHandle);
        if (lookup.receiver)
            QCoreApplication::postEvent(lookup.receiver, new WindowMessageEvent(lookup.message, answer.taskHandle,
                                                                                lookupDoneLParam(answer.error),
                                                                                answer.addresses, answer.name));
    }

    int started_ = 0;
    WinsockError lastError_ = WinsockError::None;
    std::uintptr_t nextTaskHandle_ = 1;
    struct PendingLookup {
        QPointer<QObject> receiver;
        unsigned message = 0;
    };
    QHash<std::uintptr_t, PendingLookup> lookups_; // by task handle
    // Shared with the lookup threads, which may outlive this object at the program's end.
    std::shared_ptr<AnswerBox> answers_ =
        std::make_shared<AnswerBox>([this](const LookupAnswer& answer) { deliver(answer); });
};

} // namespace

template <>
WinSock& realService<WinSock>()
{
    static LinuxWinSock winsock;
    return winsock;
}

} // namespace platform
