/*
 * Turns a handler's exception into one error box and a false return, and carries an error from a
 * signal receiver back to its sender through one static slot.
 */
#include "widgets/ErrorBoundary.h"

#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Service.h"

#include <utility>

QString withFullStop(const QString& message)
{
    // QChar compares UTF-16 code units, so 'n' (U+006E) gets a full stop and ')' (U+0029) does
    // not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

bool runGuarded(const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return true;
    } catch (const Exception& error) {
        message = error.message();
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    }
    // Only the two caught kinds reach this box; any other thrown type leaves runGuarded.
    platform::Service<platform::Dialogs>::current().errorBox(withFullStop(message));
    return false;
}

namespace {
std::exception_ptr heldError;
}

void holdError(std::exception_ptr error)
{
    heldError = std::move(error);
}

void raiseHeldError()
{
    if (heldError)
        std::rethrow_exception(std::exchange(heldError, nullptr));
}
