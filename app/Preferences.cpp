#include "app/Preferences.h"

#include "records/TrendChart.h"
#include "records/UnitGraph.h"
#include "settings/UnitPref.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"

#include <QCheckBox>
#include <QRadioButton>

#include <array>

namespace {

// The chart styles in the order of the stored codes "1" to "5".
constexpr std::array<TrendStyle, 5> StyleOfCode = {TrendStyle::ts3D, TrendStyle::tsBar, TrendStyle::tsFilled,
                                                   TrendStyle::tsLine, TrendStyle::tsScatter};

} // namespace

void LoadPreferences()
{
    const std::int32_t sound = StrToInt(ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound")));
    const std::int32_t graph = StrToInt(ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("graph")));
    // Both windows exist from start-up on; a test may build one without the other.
    if (FormPref && (sound == 0 || sound == 1))
        FormPref->SoundCheck()->setChecked(sound == 1);
    if (graph < 1 || graph > static_cast<std::int32_t>(StyleOfCode.size()))
        return;
    if (FormGraph)
        FormGraph->setChartStyle(StyleOfCode[graph - 1]);
    if (FormPref)
        FormPref->StyleRadios()[graph - 1]->setChecked(true);
}

void ConnectLoadPreferences(TFormPref& dialog)
{
    connectRaising(&dialog, &TFormPref::opening, &dialog, LoadPreferences);
    connectRaising(&dialog, &TFormPref::saved, &dialog, LoadPreferences);
}
