#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "desktop/UnitAbout.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/Launcher.h"
#include "platform/Service.h"
#include "platform/Shell.h"
#include "platform/Tray.h"
#include "ui_UnitMain.h"

using platform::Service;

void TFormMain::connectDesktopCommands()
{
    StTrayIcon = new platform::TrayIcon(this, windowIcon(), QStringLiteral("Echomir"), ui->PopupMenu,
                                        [this] { pRestaureClick(); });

    const auto guarded = [this](void (TFormMain::*handler)()) {
        return [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->mOptionsinternet, &QAction::triggered, this, guarded(&TFormMain::mOptionsinternetClick));
    connect(ui->mSystray, &QAction::triggered, this, guarded(&TFormMain::mSystrayClick));
    connect(ui->SystrayButton, &QToolButton::clicked, this, guarded(&TFormMain::mSystrayClick));
    connect(ui->pRestaure, &QAction::triggered, this, guarded(&TFormMain::pRestaureClick));
    connect(ui->mAidedeEchomir, &QAction::triggered, this, guarded(&TFormMain::mAidedeEchomirClick));
    connect(ui->HelpButton, &QToolButton::clicked, this, guarded(&TFormMain::mAidedeEchomirClick));
    connect(ui->mSiteWebdAMB, &QAction::triggered, this, guarded(&TFormMain::mSiteWebdAMBClick));
    connect(ui->mApropos, &QAction::triggered, this, guarded(&TFormMain::mAproposClick));
    connect(ui->pAPropos, &QAction::triggered, this, guarded(&TFormMain::mAproposClick));
}

void TFormMain::mOptionsinternetClick()
{
    const platform::ProgramCall settings = platform::networkSettingsProgram();
    if (settings.program.isEmpty())
        return;
    Service<platform::Launcher>::current().startAndWait(settings.program, settings.arguments);
}

void TFormMain::mSystrayClick()
{
    StTrayIcon->setActive(true);
    hide();
}

void TFormMain::pRestaureClick()
{
    show();
    StTrayIcon->setActive(false);
}

void TFormMain::mAidedeEchomirClick()
{
    if (const int error = Service<platform::FolderListing>::current().setCurrentFolder(ProgramFolder))
        throw Exception(platform::ioErrorText(error));
    Service<platform::Shell>::current().openDocument(QStringLiteral("Echomr.chm"));
}

void TFormMain::mSiteWebdAMBClick()
{
    Service<platform::Shell>::current().openWebSite(MakerWebSite);
}

void TFormMain::mAproposClick()
{
    FormAbout->ShowModal();
}
