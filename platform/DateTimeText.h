#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The date and time as the user's regional settings (LC_TIME) write them: the short date, a blank and
// the long time; the blank and the time left out at 00:00:00. French settings: "25/12/2003 14:05:09".
QString DateTimeText(const QDateTime& moment);

} // namespace platform
