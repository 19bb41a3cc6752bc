#include "app/Preferences.h"
#include "app/ProgramPaths.h"
#include "app/UnitMain.h"
#include "app/UnitRoute.h"
#include "app/UnitWatch.h"
#include "app/WatchRunner.h"
#include "desktop/UnitAbout.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "settings/UnitPref.h"
#include "widgets/ApplicationStyle.h"
#include "widgets/ErrorBoundary.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The title of the taskbar button and the caption of every error box.
    QApplication::setApplicationName(QStringLiteral("EchoMir"));
    // The program ends when the main window closes, also while it is hidden in the notification area
    // (TFormMain::closeEvent), never because some other window was the last one to close.
    QApplication::setQuitOnLastWindowClosed(false);

    InstallQtFrench();
    ApplicationStyle::install();

    // The windows, in this order; all but the main window start hidden.
    const ProgramPaths paths = programPaths();
    // Before the main window, whose tray icon shows the watch's worst state too.
    TFormWatch watchWindow(paths);
    FormWatch = &watchWindow;
    TFormMain FormMain(paths);
    TFormAbout aboutBox;
    FormAbout = &aboutBox;
    TFormGraph graphWindow;
    FormGraph = &graphWindow;
    TFormList listWindow(paths.LogsFolder);
    FormList = &listWindow;
    TFormPref prefDialog;
    FormPref = &prefDialog;
    ConnectLoadPreferences(prefDialog);
    // Hosts without alert rules of their own follow the Preferences' "Alertes".
    QObject::connect(&prefDialog, &TFormPref::saved, &watchWindow,
                     [&watchWindow] { watchWindow.runner().applyPreferences(); });

    FormMain.show();

    QCommandLineParser options;
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("Surveille les hôtes du fichier (une ligne par hôte)."),
                                   QStringLiteral("FICHIER"));
    const QCommandLineOption route(QStringLiteral("route"), QStringLiteral("Trace le chemin vers HOST, saut par saut."),
                                   QStringLiteral("HOST"));
    options.addOption(watch);
    options.addOption(route);
    // An argument this version does not know is passed over, as every argument was before.
    options.parse(QCoreApplication::arguments());
    // The hosts of --watch join the watch, and a watch left running at the last close goes on.
    if (options.isSet(watch)) {
        runGuarded([&] { watchWindow.importFile(options.value(watch)); });
        watchWindow.openWatch();
    } else if (watchWindow.wasRunning()) {
        watchWindow.openWatch();
    }
    if (options.isSet(route)) {
        runGuarded([&] { TFormRoute::traceTo(options.value(route), FormMain.Paths().LogsFolder); });
    }
    return QApplication::exec();
}
