#pragma once

#include "widgets/LossStyle.h"

#include <QString>

#include <cstdint>

class RecordValues;

// The echo engine's text for the status code that a lost pass recorded.
QString lossStatusText(const RecordValues& record, std::int32_t number);
