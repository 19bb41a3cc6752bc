/*
 * Reads and writes the alert rules as text values in the per-user settings store, one named value
 * per member. Two tables pair each stored name with a pointer to the AlertSettings member it
 * fills: switches stored as "0" or "1", and figures stored as decimal text with an inclusive
 * range. Reading starts from the struct's defaults and overwrites a member only when its stored
 * text is valid. Writing stores every member, so one write leaves all eight values present.
 */
#include "settings/AlertSettings.h"

#include "settings/UnitReg.h"

#include <QString>

namespace {

// A figure's stored name, the member it fills and its inclusive bounds; for "alerte_taux_x" a
// stored "150" is out of 1 to 100, so lossRatePercent keeps 10.
struct Field {
    const char* name;
    int AlertSettings::*number;
    int least;
    int most;
};

struct Switch {
    const char* name;
    bool AlertSettings::*on;
};

constexpr Switch Switches[] = {
    {"alerte_pertes", &AlertSettings::lossRunOn},
    {"alerte_taux", &AlertSettings::lossRateOn},
    {"alerte_rtt", &AlertSettings::slowOn},
};

constexpr Field Fields[] = {
    {"alerte_pertes_n", &AlertSettings::lossRun, 1, 10000},
    {"alerte_taux_m", &AlertSettings::lossRateWindow, 1, 10000},
    {"alerte_taux_x", &AlertSettings::lossRatePercent, 1, 100},
    {"alerte_rtt_y", &AlertSettings::slowMs, 1, 60000},
    {"alerte_rtt_k", &AlertSettings::slowPasses, 1, 10000},
};

QString stored(const char* name)
{
    return ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name));
}

void store(const char* name, const QString& value)
{
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name), value);
}

} // namespace

AlertSettings readAlertSettings()
{
    AlertSettings settings;
    for (const Switch& rule : Switches) {
        const QString text = stored(rule.name);
        // Only exact "0" or "1" counts: "true", " 1" or an empty text leave the default switch
        // state.
        if (text == QLatin1String("0") || text == QLatin1String("1"))
            settings.*rule.on = text == QLatin1String("1");
    }
    for (const Field& field : Fields) {
        bool whole = false;
        const int value = stored(field.name).toInt(&whole);
        // toInt fails on text such as "3.5" or "", so whole stays false and the default stands,
        // just as for a whole number outside the range.
        if (whole && value >= field.least && value <= field.most)
            settings.*field.number = value;
    }
    return settings;
}

void writeAlertSettings(const AlertSettings& settings)
{
    for (const Switch& rule : Switches)
        store(rule.name, settings.*rule.on ? QStringLiteral("1") : QStringLiteral("0"));
    for (const Field& field : Fields)
        store(field.name, QString::number(settings.*field.number));
}
