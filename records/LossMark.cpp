/*
 * Turns the status a lost pass recorded into the echo engine's text.
 */
#include "records/LossMark.h"

#include "engine/Icmp.h"
#include "records/RecordFile.h"

QString lossStatusText(const RecordValues& record, std::int32_t number)
{
    return IcmpStatusText(platform::IpStatus(record.status(number).toUInt()));
}
