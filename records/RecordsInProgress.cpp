#include "records/RecordsInProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace RecordsInProgress {

namespace {

std::mutex guard;
// Runs by path: two writers that meet on one path (a file made again) each take their own out.
QHash<QString, int> writers;

// The list names a record as LogsFolder + its name, a run as its own LogsFolder + the name it made:
// compared by their absolute, cleaned paths.
QString samePathForm(const QString& fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

void add(const QString& fileName)
{
    const std::lock_guard lock(guard);
    ++writers[samePathForm(fileName)];
}

void remove(const QString& fileName)
{
    const std::lock_guard lock(guard);
    const auto found = writers.find(samePathForm(fileName));
    if (found != writers.end() && --*found <= 0)
        writers.erase(found);
}

bool contains(const QString& fileName)
{
    const std::lock_guard lock(guard);
    return writers.contains(samePathForm(fileName));
}

} // namespace RecordsInProgress
