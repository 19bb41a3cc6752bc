#pragma once

#include "records/Outage.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QAbstractItemModel;

// The many-hosts table as the user sees it (its rows in their order, every column but the small
// chart, whose words stand in its place) as CSV for a spreadsheet, in the form of the record exports.
QByteArray watchTableCsv(const QAbstractItemModel& table);
// The same rows as JSON: an array of objects, one per host, keyed by the column titles.
QByteArray watchTableJson(const QAbstractItemModel& table);

// The outages of one watched host.
struct HostOutages {
    QString host;
    std::vector<Outage> outages;
};

// The outages of every host as one CSV: the host, then the fields of a record's outage export.
QByteArray watchOutagesCsv(const std::vector<HostOutages>& hosts);
