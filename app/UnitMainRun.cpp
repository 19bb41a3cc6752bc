// The window's side of a run: its commands, and the lines, rows and command states the run controller
// reports to it.

#include "app/ResultsModel.h"
#include "app/RunController.h"
#include "app/UnitMain.h"
#include "platform/Wait.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

#include <QScrollBar>

void TFormMain::connectRunCommands()
{
    run_ = std::make_unique<RunController>(paths_, static_cast<RunView&>(*this));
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
}

void TFormMain::PingButtonClick()
{
    run_->PingButtonClick();
}

void TFormMain::CancelButtonClick()
{
    run_->CancelButtonClick();
}

QString TFormMain::hostText() const
{
    return ui->HostEdit->currentText();
}

std::int32_t TFormMain::passes() const
{
    return ui->SpinEdit->value();
}

void TFormMain::setLookupPending(bool pending)
{
    ui->PingButton->setEnabled(!pending);
    ui->mPing->setEnabled(!pending);
    ui->CancelButton->setEnabled(pending);
    ui->mAnnuler->setEnabled(pending);
}

void TFormMain::appendMemoLine(const QString& line)
{
    ui->DisplayMemo->appendPlainText(line);
}

// The pass's lines are in the memo already: from now on the memo makes them from the store.
void TFormMain::reportPass(const PassReport& pass)
{
    const std::int64_t index = passes_.append(pass, platform::monotonicNowNs());
    ui->DisplayMemo->takePassLines(index);
    results_->appendPass(index);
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
    bool known = false;
    for (int item = 0; item < ui->HostEdit->count() && !known; ++item)
        known = ui->HostEdit->itemText(item) == host;
    if (!known)
        ui->HostEdit->addItem(host);
    SaveHostList();
}
