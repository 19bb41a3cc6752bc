#pragma once

#include <QString>

#include <cstdlib>

// The machine's load averages over 1, 5 and 15 minutes, "0.44 1.08 1.76", printed beside every
// figure: these machines are shared, and a figure means little without the load it was taken under.
inline QString loadAverage()
{
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        return QStringLiteral("?");
    return QStringLiteral("%1 %2 %3").arg(load[0], 0, 'f', 2).arg(load[1], 0, 'f', 2).arg(load[2], 0, 'f', 2);
}
