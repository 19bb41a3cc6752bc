#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray toAnsi(const QString& text)
{
    // Qt's encoder drops characters it cannot map only when told to; by default it writes a
    // replacement, which for windows-1252 is "?".
    QStringEncoder encoder("windows-1252");
    QByteArray bytes = encoder.encode(text);
    return bytes;
}

QString fromAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

} // namespace platform
