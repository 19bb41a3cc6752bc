#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "ui_UnitMain.h"

#include <QCloseEvent>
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
}
