#include "settings/UnitReg.h"

#include "platform/Exception.h"

#include <QSettings>

namespace {

// QSettings("Ambrevo", "Echomir") stands for HKEY_CURRENT_USER\Software\Ambrevo\Echomir: on Windows it
// is that registry key, on Linux ~/.config/Ambrevo/Echomir.conf. The program uses no other key.
QSettings openKey()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ambrevo"),
                     QStringLiteral("Echomir"));
}

// The values the store was made with. The settings added since (the alert rules, "protocole",
// "continu", "chart"...) each have a default of their own, and a hand edit that gives one of them another
// type must not put an error box in the way of every start.
bool isStoreValue(const QString& name)
{
    return name == QLatin1String("flag") || name == QLatin1String("sound") || name == QLatin1String("graph");
}

} // namespace

QString ReadRegString(unsigned /*RootKey*/, const QString& /*Key*/, const QString& Name)
{
    const QSettings settings = openKey();
    const QVariant value = settings.value(Name);
    if (!value.isValid())
        return {};
    // A text-format store gives back every value it can parse as text; a number or a list written
    // by another program (or by hand as @Variant(...)) is not a string value.
    if (value.typeId() != QMetaType::QString && !isStoreValue(Name))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw Exception(QStringLiteral("Type de données incorrect pour '%1'").arg(Name));
    return value.toString();
}

void WriteRegString(unsigned /*RootKey*/, const QString& /*Key*/, const QString& Name, const QString& Value)
{
    QSettings settings = openKey();
    settings.setValue(Name, Value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Exception(QStringLiteral("Echec à la définition des données pour '%1'").arg(Name));
}
