// The live chart: its pane in the splitter and the command that shows or hides it.

#include "app/LiveChart.h"
#include "app/UnitMain.h"
#include "settings/UnitReg.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

namespace {

// "1": the chart is shown. Anything else, a missing value included, hides it, as the window was
// before it had one.
const QString ChartSetting = QStringLiteral("chart");

} // namespace

void TFormMain::connectChartCommands()
{
    runGuarded([this] {
        const bool shown = ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, ChartSetting) == QLatin1String("1");
        ui->mGraphiqueendirect->setChecked(shown);
        ui->LiveGraph->setVisible(shown);
    });
    connectGuarded(ui->mGraphiqueendirect, &QAction::triggered, this, &TFormMain::mGraphiqueendirectClick);
}

void TFormMain::mGraphiqueendirectClick()
{
    const bool shown = ui->mGraphiqueendirect->isChecked();
    ui->LiveGraph->setVisible(shown);
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, ChartSetting, QLatin1String(shown ? "1" : "0"));
}
