#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

class RecordValues;

// How a pass whose echo failed stands out, in the chart and in the table alike.
inline const QColor LossColour = QColor(0xc0, 0x10, 0x10);

// The echo engine's text for the status code that a lost pass recorded.
QString lossStatusText(const RecordValues& record, std::int32_t number);
