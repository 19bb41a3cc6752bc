#include "app/UnitMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The title of the taskbar button and the caption of every error box.
    QApplication::setApplicationName(QStringLiteral("EchoMir"));
    // The program ends when the main window closes, also while it is hidden in the notification area
    // (TFormMain::closeEvent), never because some other window was the last one to close.
    QApplication::setQuitOnLastWindowClosed(false);

    InstallQtFrench();

    // The windows, in this order; all but the main window start hidden.
    TFormMain FormMain;
    // About box: created here.
    // Record graph window: created here.
    // Record list window: created here.
    // Preferences dialog: created here.

    FormMain.show();
    return QApplication::exec();
}
