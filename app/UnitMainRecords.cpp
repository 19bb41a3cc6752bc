#include "app/UnitMain.h"

void TFormMain::connectRecordCommands()
{
}

void TFormMain::applyStoredSettings()
{
}
