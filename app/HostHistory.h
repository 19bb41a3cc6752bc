#pragma once

#include <QStringList>

// The host history that a run saves, when another copy of the program on the same folder saved its
// own since this one read host.dat: the items on disk as they stand, then this window's items that
// are not among them, in their order. With one copy of the program both lists are the same, and so is
// what is saved.
QStringList mergedHostLists(const QStringList& onDisk, const QStringList& ours);
