#pragma once

#include <QByteArray>
#include <QString>

// The program's 8-bit text: Windows-1252, the ANSI code page of a French station. A character that
// code page cannot hold is written as "?".
namespace platform {

QByteArray toAnsi(const QString& text);
QString fromAnsi(QByteArrayView bytes);

// A text from outside (the host box, a name service, a file) made fit for one line of the memo, of a
// record or of host.dat: each control character (C0, DEL, C1) and each line or paragraph separator
// becomes U+FFFD, which shows where it was and which the code page writes as "?".
QString visibleText(QString text);

} // namespace platform
