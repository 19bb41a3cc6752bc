#include "app/PassLines.h"

QString SentLine(std::int32_t size, const QString& name, const QString& destAddrText)
{
    return QStringLiteral(" Envoyé ") + QString::number(size) + QStringLiteral(" Octets vers ") + name
        + QStringLiteral(" (") + destAddrText + QLatin1Char(')');
}

QString ReceivedLine(std::uint16_t dataSize, const QString& destAddrText, std::uint32_t roundTripTimeMs)
{
    return QStringLiteral(" Reçu ") + QString::number(dataSize) + QStringLiteral(" Octets depuis ") + destAddrText
        + QStringLiteral(" en ") + QString::number(roundTripTimeMs) + QStringLiteral(" msecs");
}

QString FailureLine(const QString& destAddrText, const QString& statusText, std::uint32_t status)
{
    return QStringLiteral(" Ne peut pas pinguer le host (") + destAddrText + QStringLiteral(") : ") + statusText
        + QStringLiteral(". Status = ") + QString::number(status);
}
