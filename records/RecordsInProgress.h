#pragma once

#include <QString>

// The records that runs of this program are writing, by full path: a record is listed from the
// moment its run made its file until the run is over, so that the record list can refuse to delete it.
namespace RecordsInProgress {

void add(const QString& fileName);
void remove(const QString& fileName);
bool contains(const QString& fileName);

} // namespace RecordsInProgress
