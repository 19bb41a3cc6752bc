/*
 * NameLookup asks WinSock, through the platform service, for the host name of one address without
 * blocking. The answer comes back as a window message event, which event() checks against the
 * pending task handle before it keeps the name and emits finished(true). A handle of zero means no
 * request is in flight, and cancel, the destructor and late answers all rely on that.
 */
#include "app/NameLookup.h"

#include "platform/AnsiText.h"

#include "platform/Service.h"
#include "platform/WinSock.h"

namespace {

platform::WinSock& winsock()
{
    return platform::Service<platform::WinSock>::current();
}

} // namespace

NameLookup::NameLookup(const QString& address, QObject* parent) : QObject(parent), address_(address) {}

NameLookup::~NameLookup()
{
    if (taskHandle_ != 0)
        winsock().WSACancelAsyncRequest(taskHandle_);
}

void NameLookup::start()
{
    // A text that is no address asks for the name of INADDR_NONE, as inet_addr leaves it.
    const platform::HostAddress host =
        platform::literalAddress(address_).value_or(platform::HostAddress::fromIpv4(platform::INADDR_NONE_VALUE));
    taskHandle_ = winsock().WSAAsyncGetHostByAddr(this, platform::NAME_LOOKUP_DONE_MESSAGE, host);
    // A zero handle means the request never started; it finishes at once as found, with an empty
    // name.
    if (taskHandle_ == 0)
        emit finished(true);
}

void NameLookup::cancel()
{
    if (taskHandle_ == 0)
        return;
    winsock().WSACancelAsyncRequest(taskHandle_);
    taskHandle_ = 0;
    emit finished(false);
}

bool NameLookup::event(QEvent* event)
{
    if (event->type() != platform::WindowMessageEvent::eventType())
        return QObject::event(event);
    const auto& message = *static_cast<platform::WindowMessageEvent*>(event);
    // An answer to a cancelled request no longer matches the handle, which is then zero, and is
    // dropped.
    if (message.message == platform::NAME_LOOKUP_DONE_MESSAGE && message.wParam == taskHandle_ && taskHandle_ != 0) {
        taskHandle_ = 0;
        name_ = platform::visibleText(message.name); // shown in memo lines and written to the record
        emit finished(true);
    }
    // Every window message event is taken here, whether or not it matched.
    return true;
}
