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

NameLookup::NameLookup(const QString& address)
{
    // A lookup that cannot start finds no name, as a blocked one that finds nothing.
    // A text that is no address asks for the name of INADDR_NONE, as inet_addr leaves it.
    const platform::HostAddress host =
        platform::literalAddress(address).value_or(platform::HostAddress::fromIpv4(platform::INADDR_NONE_VALUE));
    taskHandle_ = winsock().WSAAsyncGetHostByAddr(this, platform::NAME_LOOKUP_DONE_MESSAGE, host);
}

NameLookup::~NameLookup()
{
    if (taskHandle_ != 0)
        winsock().WSACancelAsyncRequest(taskHandle_);
}

bool NameLookup::wait()
{
    // An application that is quitting runs no event loop any more (exec gives -1 at once): the run
    // goes on without the name, towards its end.
    if (taskHandle_ != 0 && loop_.exec() < 0)
        cancel();
    return !cancelled_;
}

void NameLookup::cancel()
{
    if (taskHandle_ == 0)
        return;
    winsock().WSACancelAsyncRequest(taskHandle_);
    taskHandle_ = 0;
    cancelled_ = true;
    loop_.quit();
}

bool NameLookup::event(QEvent* event)
{
    if (event->type() != platform::WindowMessageEvent::eventType())
        return QObject::event(event);
    const auto& message = *static_cast<platform::WindowMessageEvent*>(event);
    if (message.message == platform::NAME_LOOKUP_DONE_MESSAGE && message.wParam == taskHandle_ && taskHandle_ != 0) {
        taskHandle_ = 0;
        name_ = platform::visibleText(message.name); // shown in memo lines and written to the record
        loop_.quit();
    }
    return true;
}
