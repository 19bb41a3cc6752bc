#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "settings/UnitPref.h"
#include "ui_UnitMain.h"

void TFormMain::connectRecordCommands()
{
    connect(ui->mGraphique, &QAction::triggered, this, [this] { runGuarded([this] { mGraphiqueClick(); }); });
    connect(ui->GraphButton, &QToolButton::clicked, this, [this] { runGuarded([this] { mGraphiqueClick(); }); });
    connect(ui->mPreferences, &QAction::triggered, this, [this] { runGuarded([this] { mPreferencesClick(); }); });
    connect(ui->bPreferences, &QToolButton::clicked, this, [this] { runGuarded([this] { mPreferencesClick(); }); });
}

void TFormMain::mGraphiqueClick()
{
    FormList->show();
    FormList->raise();
    FormList->activateWindow();
}

void TFormMain::mPreferencesClick()
{
    FormPref->exec();
}

void TFormMain::applyStoredSettings()
{
    LoadPreferences();
}
