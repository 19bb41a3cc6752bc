/*
 * Wires the main window's record commands: each menu action and its matching tool button reach the
 * same handler through connectGuarded. The handlers bring the list window to the front, open the
 * watch window when it exists, or run the preferences dialog. applyStoredSettings reloads the
 * stored preferences.
 */
#include "app/UnitMain.h"

#include "app/Preferences.h"
#include "app/UnitWatch.h"
#include "records/UnitList.h"
#include "settings/UnitPref.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"

void TFormMain::connectRecordCommands()
{
    connectGuarded(ui->mGraphique, &QAction::triggered, this, &TFormMain::mGraphiqueClick);
    connectGuarded(ui->GraphButton, &QToolButton::clicked, this, &TFormMain::mGraphiqueClick);
    connectGuarded(ui->mSurveiller, &QAction::triggered, this, &TFormMain::mSurveillerClick);
    connectGuarded(ui->WatchButton, &QToolButton::clicked, this, &TFormMain::mSurveillerClick);
    connectGuarded(ui->mPreferences, &QAction::triggered, this, &TFormMain::mPreferencesClick);
    connectGuarded(ui->bPreferences, &QToolButton::clicked, this, &TFormMain::mPreferencesClick);
}

void TFormMain::mGraphiqueClick()
{
    FormList->show();
    FormList->raise();
    FormList->activateWindow();
}

void TFormMain::mSurveillerClick()
{
    // FormWatch starts as nullptr, so this command does nothing until the watch window has been
    // made.
    if (FormWatch)
        FormWatch->openWatch();
}

void TFormMain::mPreferencesClick()
{
    // exec blocks until the dialog is closed.
    FormPref->exec();
}

void TFormMain::applyStoredSettings()
{
    LoadPreferences();
}
