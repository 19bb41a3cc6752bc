/*
 * Maps the stored "protocole" text to an address family choice and back. Reading matches exactly
 * "4" or "6" and otherwise gives Automatic; writing stores Automatic as "0", which a later read
 * treats the same as any unknown value.
 */
#include "settings/FamilySetting.h"

#include "settings/UnitReg.h"

namespace {

const QString FamilyValueName = QStringLiteral("protocole");

} // namespace

platform::FamilyChoice ReadFamilySetting()
{
    const QString value = ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, FamilyValueName);
    if (value == QLatin1String("4"))
        return platform::FamilyChoice::IPv4;
    if (value == QLatin1String("6"))
        return platform::FamilyChoice::IPv6;
    return platform::FamilyChoice::Automatic;
}

void WriteFamilySetting(platform::FamilyChoice family)
{
    const char* value = family == platform::FamilyChoice::IPv4   ? "4"
                        : family == platform::FamilyChoice::IPv6 ? "6"
                                                                 : "0";
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, FamilyValueName, QString::fromLatin1(value));
}
