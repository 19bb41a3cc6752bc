// The window's side of a run: its commands, and the lines, rows and command states the run controller
// reports to it.

#include "app/RunController.h"
#include "app/UnitMain.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

#include <QScrollBar>
#include <QTextBlock>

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

// The passes hold the user-interface thread, so each line and row is painted as soon as it is added
// for the user to follow the run; no input is handled meanwhile. Painting the new line at once also
// paints what else the window has pending (the lines scrolled up, a scroll bar), as the event loop
// would, without painting the rest of the memo again.
void TFormMain::appendMemoLine(const QString& line)
{
    QPlainTextEdit* memo = ui->DisplayMemo;
    memo->appendPlainText(line);
    const QRect lineRect = memo->cursorRect(QTextCursor(memo->document()->lastBlock()));
    memo->viewport()->repaint(0, lineRect.top(), memo->viewport()->width(), lineRect.height());
}

void TFormMain::appendTableRow(const ResultRow& row)
{
    results_->append(row);
    ui->ListView->paintAppendedRow();
}

void TFormMain::scrollTableDown(int pixels)
{
    QScrollBar* bar = ui->ListView->verticalScrollBar();
    const bool byRows = ui->ListView->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
    const int rowHeight = std::max(1, ui->ListView->sizeHintForRow(0));
    bar->setValue(bar->value() + (byRows ? pixels / rowHeight : pixels));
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
