#pragma once

#include "platform/Exception.h"

#include <QString>

#include <functional>

// The message of the program's exception that call raises, or empty text when it raises none.
inline QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.message();
    }
    return {};
}
