// The window's side of a run: its commands, and the lines, rows and command states the run controller
// reports to it.

#include "app/AlertNotifier.h"
#include "app/ResultsModel.h"
#include "app/RunController.h"
#include "app/HostHistory.h"
#include "app/UnitMain.h"
#include "platform/AnsiText.h"
#include "platform/Wait.h"
#include "settings/UnitReg.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>

namespace {

// The setting that keeps the "Continu" check box, beside the ones the settings store fixes.
const QString ContinuousSetting = QStringLiteral("continu");

} // namespace

void TFormMain::connectRunCommands()
{
    run_ = std::make_unique<RunController>(paths_, static_cast<RunView&>(*this), this);
    if (!run_->canRun()) {
        // Without an echo requester there is nothing to run; the error box has said why.
        ui->PingButton->setEnabled(false);
        ui->mPing->setEnabled(false);
        ui->CancelButton->setEnabled(false);
        ui->mAnnuler->setEnabled(false);
        return;
    }
    connectGuarded(ui->PingButton, &QToolButton::clicked, this, &TFormMain::PingButtonClick);
    connectGuarded(ui->mPing, &QAction::triggered, this, &TFormMain::PingButtonClick);
    connectGuarded(ui->CancelButton, &QToolButton::clicked, this, &TFormMain::CancelButtonClick);
    connectGuarded(ui->mAnnuler, &QAction::triggered, this, &TFormMain::CancelButtonClick);
    connectGuarded(ui->StopButton, &QToolButton::clicked, this, &TFormMain::StopButtonClick);
    connectGuarded(ui->mArreter, &QAction::triggered, this, &TFormMain::StopButtonClick);
    // The choice is kept from one start to the next.
    runGuarded([this] {
        ui->CheckContinu->setChecked(ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, ContinuousSetting)
                                     == QLatin1String("1"));
    });
    connect(ui->CheckContinu, &QCheckBox::toggled, this, [](bool on) {
        runGuarded([on] {
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, ContinuousSetting,
                           on ? QStringLiteral("1") : QStringLiteral("0"));
        });
    });
}

void TFormMain::PingButtonClick()
{
    run_->PingButtonClick();
}

void TFormMain::CancelButtonClick()
{
    run_->CancelButtonClick();
}

void TFormMain::StopButtonClick()
{
    run_->StopButtonClick();
}

QString TFormMain::hostText() const
{
    return platform::visibleText(ui->HostEdit->currentText());
}

std::int32_t TFormMain::passes() const
{
    return ui->SpinEdit->value();
}

bool TFormMain::continuous() const
{
    return ui->CheckContinu->isChecked();
}

void TFormMain::setPassesRunning(bool running)
{
    ui->StopButton->setEnabled(running);
    ui->mArreter->setEnabled(running);
}

void TFormMain::setLookupPending(bool pending)
{
    lookupPending_ = pending;
    updateRunCommands();
}

void TFormMain::setRunActive(bool active)
{
    runActive_ = active;
    updateRunCommands();
}

// While a run goes on, what it would not take is off rather than held: no second run, no clearing of
// what it shows, no other host or number of passes under its lines.
void TFormMain::updateRunCommands()
{
    ui->PingButton->setEnabled(!lookupPending_ && !runActive_);
    ui->mPing->setEnabled(!lookupPending_ && !runActive_);
    ui->CancelButton->setEnabled(lookupPending_);
    ui->mAnnuler->setEnabled(lookupPending_);
    ui->mEffacerlesresultats->setEnabled(!runActive_);
    ui->EffacerlalistedesHosts1->setEnabled(!runActive_);
    if (QLineEdit* host = ui->HostEdit->lineEdit())
        host->setReadOnly(runActive_);
    ui->SpinEdit->setReadOnly(runActive_);
}

void TFormMain::appendMemoLine(const QString& line)
{
    ui->DisplayMemo->appendPlainText(line);
}

// The changes wait for one paint of the window, not one each.
void TFormMain::showBeforeEcho()
{
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

// The pass's lines are in the memo already: from now on the memo makes them from the store.
void TFormMain::reportPass(const PassReport& pass)
{
    const std::vector<Alert> fired = target_.add(pass, platform::monotonicNowNs());
    const std::int64_t index = target_.passes().size() - 1;
    ui->DisplayMemo->takePassLines(index);
    results_->appendPass(index);
    ui->LiveGraph->passAdded();
    alerts_->passDone(fired, QDateTime::fromMSecsSinceEpoch(pass.sentAtMs));
}

void TFormMain::appendClosingRow()
{
    results_->appendClosingRow();
}

void TFormMain::scrollTableDown(int pixels)
{
    QScrollBar* bar = ui->ListView->verticalScrollBar();
    bar->setValue(bar->value() + pixels / ui->ListView->uniformRowHeight());
}

void TFormMain::rememberHost(const QString& host)
{
    // Another copy of the program on this folder may have saved hosts of its own since this list was read.
    QStringList items;
    for (int item = 0; item < ui->HostEdit->count(); ++item)
        items << ui->HostEdit->itemText(item);
    if (const QStringList merged = mergedHostLists(savedHostItems(), items); merged != items)
        replaceHostItems(merged);
    bool known = false;
    for (int item = 0; item < ui->HostEdit->count() && !known; ++item)
        known = ui->HostEdit->itemText(item) == host;
    if (!known)
        ui->HostEdit->addItem(host);
    SaveHostList();
}
