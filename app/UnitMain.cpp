#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "ui_UnitMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QShowEvent>

QString ProgramFolder;
QString LogsFolder;

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TFormMain)
{
    ui->setupUi(this);
    connectRunCommands();
    connectRecordCommands();
    connectDesktopCommands();
    runGuarded([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    delete ui;
}

void TFormMain::FormCreate()
{
}

void TFormMain::FormShow()
{
}

void TFormMain::HostEditKeyDown(int /*Key*/)
{
}

void TFormMain::mQuitterClick()
{
    close();
}

void TFormMain::mEffacerlesresultatsClick()
{
    ui->ListView->clear();
    ui->DisplayMemo->clear();
}

void TFormMain::EffacerlalistedesHosts1Click()
{
}

void TFormMain::ShowHint()
{
}

void TFormMain::LoadHostList()
{
}

void TFormMain::SaveHostList()
{
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Qt ends the program only when a visible window closes; the program lives as long as the main
    // window, also while it is hidden in the notification area.
    if (event->isAccepted() && isHidden())
        QCoreApplication::quit();
}
