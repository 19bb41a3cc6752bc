/*
 * Wraps one echo requester and adds an asynchronous host-name lookup. The constructor forwards the
 * requester's three events, passing the component as sender and the requester as second argument.
 * DnsLookup either answers an address literal at once or starts a platform request whose
 * completion message reaches the hidden Window, then WndProc, then lookupDone. lookupHandle_ is
 * the shared state: it is nonzero only while a request is pending, and each path that raises
 * OnDnsLookupDone has already set it to zero. The remaining methods forward to the requester.
 */
#include "engine/Ping.h"

#include "platform/WinSock.h"

// The component's hidden window: it receives the lookup completions that the event loop delivers and
// hands them to the component.
class TPing::Window : public QObject {
public:
    explicit Window(TPing* component) : component_(component) {}

protected:
    bool event(QEvent* event) override
    {
        // Other events, such as timers or deletion, get QObject's default handling; only platform
        // window-message events are taken and reported as handled.
        if (event->type() != platform::WindowMessageEvent::eventType())
            return QObject::event(event);
        component_->WndProc(*static_cast<platform::WindowMessageEvent*>(event));
        return true;
    }

private:
    TPing* component_;
};

TPing::TPing(QObject* owner) : QObject(owner), icmp_(std::make_unique<TICMP>())
{
    // Each lambda reads the component's handler when it fires, so a handler bound after
    // construction is still called, and an unbound one drops the event.
    icmp_->OnDisplay = [this](QObject*, const QString& Msg) {
        if (OnDisplay)
            OnDisplay(this, icmp_.get(), Msg);
    };
    icmp_->OnEchoRequest = [this](QObject*) {
        if (OnEchoRequest)
            OnEchoRequest(this, icmp_.get());
    };
    icmp_->OnEchoReply = [this](QObject*, std::int32_t Status) {
        if (OnEchoReply)
            OnEchoReply(this, icmp_.get(), Status);
    };
    window_ = std::make_unique<Window>(this);
}

TPing::~TPing()
{
    // A refused cancel must not keep the receiver or the requester alive: the receiver goes below, so no
    // completion can reach this component any more, whatever the platform still does with the lookup.
    // Nothing may leave a destructor, neither that refusal nor an error of the event's handler.
    try {
        CancelDnsLookup();
    } catch (...) {
        lookupHandle_ = 0;
    }
    window_.reset();
    icmp_.reset();
}

void TPing::WndProc(const platform::WindowMessageEvent& message)
{
    // Only lookup completions are acted on; any other message reaching the receiver is ignored.
    if (message.message == platform::LOOKUP_DONE_MESSAGE)
        lookupDone(message);
}

void TPing::DnsLookup(const QString& HostName)
{
    // A pending lookup is dropped silently: its cancel result is not checked and no
    // OnDnsLookupDone is raised for it, unlike CancelDnsLookup, so listeners hear only of the
    // newest lookup.
    if (lookupHandle_ != 0) {
        platform::winsock().WSACancelAsyncRequest(lookupHandle_);
        lookupHandle_ = 0;
    }
    // Cleared first so LookupResult is empty while a name is pending and stays empty after a
    // lookup that fails.
    lookupResult_.clear();

    // For an address literal, both the result and the event come before this call returns, with no
    // request and no handle.
    if (const std::optional<platform::HostAddress> literal = platform::literalAddress(HostName)) {
        lookupResult_ = platform::literalText(*literal);
        raiseDnsLookupDone(platform::WinsockError::None);
        return;
    }

    // The completion is posted to the receiver and carries this handle in wParam, which is how
    // lookupDone recognises it.
    lookupHandle_ = platform::winsock().WSAAsyncGetHostByName(window_.get(), platform::LOOKUP_DONE_MESSAGE, HostName,
                                                              Family(), LookupBufferLength);
    // One substitution pass, so that a "%1" or "%2" in the host text stays as it is.
    if (lookupHandle_ == 0)
        throw Exception(QStringLiteral("%1: can't start DNS lookup, error #%2")
                            .arg(HostName,
                                 QString::number(platform::errorNumber(platform::winsock().WSAGetLastError()))));
}

void TPing::CancelDnsLookup()
{
    if (lookupHandle_ == 0)
        return;
    // A nonzero return is a refusal; the handle is kept, so the lookup stays pending and its
    // completion can still arrive.
    if (platform::winsock().WSACancelAsyncRequest(lookupHandle_) != 0)
        throw Exception(
            QStringLiteral("WSACancelAsyncRequest failed, error #%1")
                .arg(platform::errorNumber(platform::winsock().WSAGetLastError())));
    lookupHandle_ = 0;
    // The cancelled lookup's only report: with the handle now zero, a late completion for it is
    // dropped by lookupDone.
    raiseDnsLookupDone(platform::WinsockError::WSAEINTR);
}

void TPing::lookupDone(const platform::WindowMessageEvent& message)
{
    // Completions of replaced or cancelled requests, or any that arrive with nothing pending, are
    // dropped.
    if (message.wParam != lookupHandle_ || lookupHandle_ == 0)
        return;
    lookupHandle_ = 0;
    // The error sits in the high 16 bits of lParam: for example, 0x00050000 gives error value 5,
    // and a zero high half means success.
    const auto error = static_cast<platform::WinsockError>(message.lParam >> 16);
    if (error == platform::WinsockError::None)
        lookupResult_ = platform::literalText(message.addresses.value(0));
    raiseDnsLookupDone(error);
}

void TPing::raiseDnsLookupDone(platform::WinsockError error)
{
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, static_cast<std::uint16_t>(platform::errorNumber(error)));
}

std::int32_t TPing::Ping()
{
    // Each forwarder returns a neutral value (0, false, -1, an empty string or a default reply)
    // when no requester is present.
    return icmp_ ? icmp_->Ping() : 0;
}

bool TPing::StartPing()
{
    return icmp_ ? icmp_->StartPing() : false;
}

void TPing::AbandonPing()
{
    if (icmp_)
        icmp_->AbandonPing();
}

std::int64_t TPing::RoundTripTimeUs() const
{
    return icmp_ ? icmp_->RoundTripTimeUs() : -1;
}

QString TPing::Address() const
{
    return icmp_ ? icmp_->Address() : QString();
}

void TPing::setAddress(const QString& value)
{
    if (icmp_)
        icmp_->setAddress(value);
}

std::int32_t TPing::Size() const
{
    return icmp_ ? icmp_->Size() : 0;
}

void TPing::setSize(std::int32_t value)
{
    if (icmp_)
        icmp_->setSize(value);
}

std::int32_t TPing::Timeout() const
{
    return icmp_ ? icmp_->Timeout() : 0;
}

void TPing::setTimeout(std::int32_t value)
{
    if (icmp_)
        icmp_->setTimeout(value);
}

std::int32_t TPing::TTL() const
{
    return icmp_ ? icmp_->TTL() : 0;
}

void TPing::setTTL(std::int32_t value)
{
    if (icmp_)
        icmp_->setTTL(value);
}

std::int32_t TPing::Flags() const
{
    return icmp_ ? icmp_->Flags() : 0;
}

void TPing::setFlags(std::int32_t value)
{
    if (icmp_)
        icmp_->setFlags(value);
}

platform::FamilyChoice TPing::Family() const
{
    return icmp_ ? icmp_->Family() : platform::FamilyChoice::Automatic;
}

void TPing::setFamily(platform::FamilyChoice value)
{
    if (icmp_)
        icmp_->setFamily(value);
}

TIcmpEchoReply TPing::Reply() const
{
    return icmp_ ? icmp_->Reply() : TIcmpEchoReply{};
}

QString TPing::StatusText() const
{
    return icmp_ ? icmp_->StatusText() : QString();
}

QString TPing::DestAddrText() const
{
    return icmp_ ? icmp_->DestAddrText() : QString();
}
