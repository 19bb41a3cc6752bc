/*
 * Opens a route window that traces toward the host typed in the main window.
 */
#include "app/UnitMain.h"
#include "ui_UnitMain.h"

#include "app/UnitRoute.h"
#include "platform/AnsiText.h"
#include "widgets/ErrorBoundary.h"

void TFormMain::connectRouteCommands()
{
    connectGuarded(ui->mItineraire, &QAction::triggered, this, &TFormMain::mItineraireClick);
}

void TFormMain::mItineraireClick()
{
    const QString host = platform::visibleText(ui->HostEdit->currentText()).trimmed();
    // A host that is blank after trimming opens no window.
    if (host.isEmpty())
        return;
    TFormRoute::traceTo(host, paths_.LogsFolder);
}
