#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "desktop/UnitAbout.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"
#include "ui_UnitMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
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
    setWindowTitle(QStringLiteral("Echomir ") + GetVersionText());
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    ProgramFolder = QFileInfo(programFile).absolutePath() + QLatin1Char('/');
    LogsFolder = ProgramFolder + QStringLiteral("logs/");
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
    // Closing the main window ends the program, whichever other windows are still open.
    if (event->isAccepted())
        QCoreApplication::quit();
}
