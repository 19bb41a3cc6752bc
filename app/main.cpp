#include "app/UnitMain.h"
#include "desktop/UnitAbout.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The title of the taskbar button and the caption of every error box.
    QApplication::setApplicationName(QStringLiteral("EchoMir"));
    // The program ends when the main window closes, also while it is hidden in the notification area
    // (TFormMain::closeEvent), never because some other window was the last one to close.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts in French: key names in the menus ("Ctrl+Suppr"), standard dialogs.
    QTranslator qtFrench;
    if (qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);

    // The windows, in this order; all but the main window start hidden.
    TFormMain FormMain;
    TFormAbout AboutBox;
    FormAbout = &AboutBox;
    // Record graph window: created here.
    // Record list window: created here.
    // Preferences dialog: created here.

    FormMain.show();
    return QApplication::exec();
}
