/*
 * Wires the main window's desktop commands: the tray icon, the alert notifier, the local
 * information report, the network settings, help, the web site and the About box.
 * connectDesktopCommands creates the tray icon and the alert notifier once. It then ties each
 * run's start to the watched target and the notifier, and ties alert and watch state changes to
 * the tray. showWorstState chooses the tray's look from the worse of the run's alert state and the
 * many-hosts window's worst state.
 */
#include "app/UnitMain.h"

#include "app/AlertNotifier.h"
#include "app/UnitWatch.h"
#include "app/WatchRunner.h"
#include "desktop/UnitAbout.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/Launcher.h"
#include "platform/LocalQueries.h"
#include "platform/Service.h"
#include "platform/Shell.h"
#include "platform/Tray.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

using platform::Service;

void TFormMain::connectDesktopCommands()
{
    // Restoring from the tray calls pRestaureClick, the same handler as the popup's restore
    // command.
    StTrayIcon = new platform::TrayIcon(this, windowIcon(), QStringLiteral("Echomir"), ui->PopupMenu,
                                        [this] { pRestaureClick(); });
    alerts_ = new AlertNotifier(target_, StTrayIcon, windowIcon(), paths_, this);
    // Alert settings are read afresh at each run's start, so a changed preference applies from the
    // next run. The target and the notifier get the same copy of those settings.
    connect(run_.get(), &RunController::passesStarted, this, [this](const QString& host) {
        const AlertSettings settings = readAlertSettings();
        target_.startRun(host, settings);
        alerts_->runStarted(settings);
    });
    // Each alert state change updates the chart's link label first, then the tray's look.
    connect(alerts_, &AlertNotifier::stateChanged, this, [this](LinkState state) {
        ui->LiveGraph->setLinkState(linkStateText(state));
        showWorstState();
    });
    // Without the many-hosts window, no watch signals are connected. showWorstState then returns
    // at once, so alert states do not change the tray's look either.
    if (FormWatch) {
        connect(&FormWatch->runner(), &WatchRunner::worstStateChanged, this, &TFormMain::showWorstState);
        connect(&FormWatch->runner(), &WatchRunner::noticeUnanswered, this, [this](const QString& text, bool critical) {
            StTrayIcon->showMessage(QStringLiteral("Echomir - Surveillance"), text, critical);
        });
    }

    connectGuarded(ui->mInformationslocales, &QAction::triggered, this, &TFormMain::mInformationslocalesClick);
    connectGuarded(ui->LocalButton, &QToolButton::clicked, this, &TFormMain::mInformationslocalesClick);
    connectGuarded(ui->mOptionsinternet, &QAction::triggered, this, &TFormMain::mOptionsinternetClick);
    connectGuarded(ui->mSystray, &QAction::triggered, this, &TFormMain::mSystrayClick);
    connectGuarded(ui->SystrayButton, &QToolButton::clicked, this, &TFormMain::mSystrayClick);
    connectGuarded(ui->pRestaure, &QAction::triggered, this, &TFormMain::pRestaureClick);
    connectGuarded(ui->mAidedeEchomir, &QAction::triggered, this, &TFormMain::mAidedeEchomirClick);
    connectGuarded(ui->HelpButton, &QToolButton::clicked, this, &TFormMain::mAidedeEchomirClick);
    connectGuarded(ui->mSiteWebdAMB, &QAction::triggered, this, &TFormMain::mSiteWebdAMBClick);
    connectGuarded(ui->mApropos, &QAction::triggered, this, &TFormMain::mAproposClick);
    connectGuarded(ui->pAPropos, &QAction::triggered, this, &TFormMain::mAproposClick);
}

void TFormMain::showWorstState()
{
    if (!FormWatch)
        return;
    const WatchRunner& watch = FormWatch->runner();
    // The comparison is strict: when both states are equal, the run's own icon and text are shown.
    if (watch.worstState() > alerts_->state())
        StTrayIcon->setLook(stateIcon(windowIcon(), watch.worstState()), watch.worstStateText());
    else
        StTrayIcon->setLook(stateIcon(windowIcon(), alerts_->state()), alerts_->stateText());
}

void TFormMain::mInformationslocalesClick()
{
    platform::LocalQueries& queries = Service<platform::LocalQueries>::current();
    // Every line of the report is one whole line appended at the end of the memo.
    MemoView* memo = ui->DisplayMemo;
    memo->appendPlainText(QStringLiteral("-"));
    memo->appendPlainText(QStringLiteral(" Nom de Machine: ") + queries.QueryComputerName());
    // The reverse lookup of the local address blocks the window until the name service answers.
    memo->appendPlainText(QStringLiteral(" Nom Complet: ") + ReverseLookup(queries.QueryLocalAddress(QString())));
    memo->appendPlainText(QStringLiteral(" Utilisateur: ") + queries.QueryUserName());
    memo->appendPlainText(QStringLiteral(" Adresse IP: ") + queries.QueryLocalAddress(QString()));
    memo->appendPlainText(QStringLiteral(" Domaine: ") + queries.QueryUserDomain());

    // Without a card address the block ends here, with no MAC line and no closing "-".
    queries.QueryAdapterAddresses(queries.QueryComputerName(), lbMACAddresses);
    if (lbMACAddresses.isEmpty())
        return;
    memo->appendPlainText(QStringLiteral(" Adresse MAC de la carte: ") + lbMACAddresses.first());
    for (const QString& address : queries.QueryLocalAddresses6())
        memo->appendPlainText(QStringLiteral(" Adresse IPv6: ") + address);
    memo->appendPlainText(QStringLiteral("-"));
}

void TFormMain::mOptionsinternetClick()
{
    const platform::ProgramCall settings = platform::networkSettingsProgram();
    // No settings program is known for this desktop: the command does nothing, silently.
    if (settings.program.isEmpty())
        return;
    Service<platform::Launcher>::current().startAndWait(settings.program, settings.arguments);
}

void TFormMain::mSystrayClick()
{
    // The tray icon is made active before the window hides, so the program is never left without a
    // visible handle.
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
    // The help names below are relative, so they depend on ProgramFolder being the current folder.
    // A failure raises its I/O text instead of opening the wrong file.
    if (const int error = Service<platform::FolderListing>::current().setCurrentFolder(paths_.ProgramFolder))
        throw Exception(platform::ioErrorText(error));
    // A desktop without a CHM viewer still shows the same pages, from the HTML copy beside the help file.
    platform::Shell& shell = Service<platform::Shell>::current();
    shell.openDocument(shell.hasDefaultProgramFor(QStringLiteral("application/vnd.ms-htmlhelp"))
                           ? QStringLiteral("Echomr.chm")
                           : QStringLiteral("help/index.html"));
}

void TFormMain::mSiteWebdAMBClick()
{
    Service<platform::Shell>::current().openWebSite(MakerWebSite);
}

void TFormMain::mAproposClick()
{
    FormAbout->ShowModal();
}
