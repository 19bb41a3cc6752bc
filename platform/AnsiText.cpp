#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace platform {

QByteArray toAnsi(const QString& text)
{
    // As below: plain ASCII needs no ICU encoder.
    if (std::all_of(text.begin(), text.end(), [](QChar character) { return character.unicode() < 0x80; }))
        return text.toLatin1();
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
    // The code page is ASCII below 0x80, and opening an ICU decoder costs far more than the usual
    // record value or key name: plain ASCII text, by far the common case, skips it.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

QString visibleText(QString text)
{
    for (QChar& character : text) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            character = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace platform
