#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray toAnsi(const QString& text)
{
    // Qt's encoder (ICU underneath) writes SUB (0x1A) for a character the code page lacks, where the
    // platform writes "?". A text holding SUB itself keeps it.
    QStringEncoder encoder("windows-1252");
    QByteArray bytes = encoder.encode(text);
    if (!text.contains(QChar(0x1A)))
        bytes.replace('\x1a', '?');
    return bytes;
}

QString fromAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

} // namespace platform
