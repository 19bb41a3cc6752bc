#pragma once

#include <QByteArray>
#include <QString>

// The program's 8-bit text: Windows-1252, the ANSI code page of a French station. A character that
// code page cannot hold is written as "?".
namespace platform {

QByteArray toAnsi(const QString& text);
QString fromAnsi(QByteArrayView bytes);

} // namespace platform
