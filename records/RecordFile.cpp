#include "records/RecordFile.h"

#include "platform/PrivateProfile.h"

namespace {

constexpr int ValueBufferSize = platform::ProfileValueLength + 1;
const QString MissingValue = QStringLiteral("0");

} // namespace

QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident)
{
    return platform::GetPrivateProfileString(Section, Ident, MissingValue, ValueBufferSize, FileName);
}

QString RecordFileName(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd (hh,mm,ss)'.ecr'"));
}
