// The live chart: its pane in the splitter, the command that shows or hides it, and the passes it is
// given as the run reports them.

#include "app/InputHold.h"
#include "app/LiveChart.h"
#include "app/UnitMain.h"
#include "platform/Wait.h"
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
    // Zooming, panning and following are wanted while the passes run, and change nothing of the run.
    InputHold::letThrough(*ui->LiveGraph);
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

// A run's first pass starts the chart afresh; its time is counted from there.
void TFormMain::showPassInChart(const PassReport& row)
{
    const std::int64_t nowNs = platform::monotonicNowNs();
    if (row.pass == 1) {
        ui->LiveGraph->clear();
        chartRunStartNs_ = nowNs;
    }
    ui->LiveGraph->addPass((nowNs - chartRunStartNs_) / 1'000'000, row.roundTripTimeMs, row.lost);
}
