#pragma once

#include <QString>

#include <cstdint>

// The memo lines of a pass, as the run writes them and as the memo makes them again from its store.
QString SentLine(std::int32_t size, const QString& name, const QString& destAddrText);
QString ReceivedLine(std::uint16_t dataSize, const QString& destAddrText, std::uint32_t roundTripTimeMs);
QString FailureLine(const QString& destAddrText, const QString& statusText, std::uint32_t status);
