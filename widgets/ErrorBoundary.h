#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

// The one place where an error that leaves a handler is caught: it ends that handler and shows in
// the application's error box, and the program goes on. No exception ever reaches Qt's event loop.

// The error box's rule: a full stop is appended when the message's last character sorts after ".".
QString withFullStop(const QString& message);

// Runs one handler (or one step of a window's creation or showing); an Exception or any other
// std::exception it raises ends it and is shown in the error box. Returns false when it raised.
bool runGuarded(const std::function<void()>& handler);

// Connects a command's signal to a handler of receiver that runs through the boundary above.
template <class Sender, class Signal, class Receiver>
void connectGuarded(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver, [receiver, handler] { runGuarded([&] { (receiver->*handler)(); }); });
}

// A receiver whose error belongs to the handler that emitted the signal: Qt's signal code may not be
// unwound by an exception, so the receiver's error is held while the emit returns, and the sender
// raises it again with raiseHeldError() right after its emit, ending its own handler there.
void holdError(std::exception_ptr error);
void raiseHeldError();

template <class Sender, class Signal, class Handler>
void connectRaising(Sender* sender, Signal signal, QObject* context, Handler handler)
{
    QObject::connect(sender, signal, context, [handler] {
        try {
            handler();
        } catch (...) {
            holdError(std::current_exception());
        }
    });
}
