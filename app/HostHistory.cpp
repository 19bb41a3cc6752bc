/*
 * Keeps the disk list first; a QSet of it filters ours, so duplicates within ours are all kept.
 */
#include "app/HostHistory.h"

#include <QSet>

QStringList mergedHostLists(const QStringList& onDisk, const QStringList& ours)
{
    const QSet<QString> saved(onDisk.cbegin(), onDisk.cend());
    QStringList merged = onDisk;
    for (const QString& item : ours) {
        if (!saved.contains(item))
            merged << item;
    }
    return merged;
}
